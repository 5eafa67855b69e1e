#include "update/UpdateDocument.h"

#include <tinyxml.h>

#include "platform/Text.h"

namespace {

// An element's text: its first child when that is text, else empty.
std::string ValueOf(const TiXmlElement& element) {
    const char* text = element.GetText();
    return text ? std::string(text) : std::string();
}

std::string Trimmed(const std::string& s) {
    return std::string(platform::TrimWhitespace(s));
}

// The value of the named child, trimmed when asked; none when there is no such child.
std::optional<std::string> ChildValue(const TiXmlElement& soft, const char* name, bool trim) {
    const TiXmlElement* child = soft.FirstChildElement(name);
    if (!child) {
        return std::nullopt;
    }
    const std::string value = ValueOf(*child);
    return trim ? Trimmed(value) : value;
}

}  // namespace

std::optional<UpdateEntry> FindProductEntry(const std::string& xml, std::string_view product) {
    TiXmlDocument document;
    document.Parse(xml.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document.Error()) {
        return std::nullopt;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root) {
        return std::nullopt;
    }
    for (const TiXmlElement* soft = root->FirstChildElement("soft"); soft;
         soft = soft->NextSiblingElement("soft")) {
        const TiXmlElement* nameElement = soft->FirstChildElement("name");
        if (!nameElement) {
            continue;
        }
        const std::string name = Trimmed(ValueOf(*nameElement));
        if (!platform::EqualsIgnoreCaseAscii(name, product)) {
            continue;
        }
        UpdateEntry entry;
        entry.name = name;
        entry.version = ChildValue(*soft, "version", true);
        entry.downloadUrl = ChildValue(*soft, "downurl", true);
        entry.downloadUrl2 = ChildValue(*soft, "downurl2", true);
        entry.help = ChildValue(*soft, "help", false);
        entry.bbs = ChildValue(*soft, "bbs", false);
        entry.news = ChildValue(*soft, "news", false);
        entry.urgent = ChildValue(*soft, "urgent", false);
        return entry;
    }
    return std::nullopt;
}

void ApplyUpdateEntry(const UpdateEntry& entry, UpdateInfo& info) {
    info.name = entry.name;
    const auto copy = [](const std::optional<std::string>& from, std::string& to) {
        if (from) {
            to = *from;
        }
    };
    copy(entry.version, info.version);
    copy(entry.downloadUrl, info.downloadUrl);
    copy(entry.downloadUrl2, info.downloadUrl2);
    copy(entry.help, info.help);
    copy(entry.bbs, info.bbs);
    copy(entry.news, info.news);
    copy(entry.urgent, info.urgent);
}
