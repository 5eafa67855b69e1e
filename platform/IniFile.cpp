#include "platform/IniFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace platform::ini {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text after a leading byte-order mark.
std::string_view WithoutMark(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return text;
}

std::string FoldCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Section name of a header line, or nothing for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    const std::string_view t = TrimWhitespace(line);
    if (t.empty() || t.front() != '[') {
        return std::nullopt;
    }
    const size_t close = t.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimWhitespace(t.substr(1, close - 1));
}

bool IsComment(std::string_view trimmed) {
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// Key and value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> EntryOf(std::string_view line) {
    const std::string_view t = TrimWhitespace(line);
    if (t.empty() || IsComment(t)) {
        return std::nullopt;
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(TrimWhitespace(t.substr(0, eq)), TrimWhitespace(t.substr(eq + 1)));
}

// Where a key lives, or where it would go.
struct Location {
    std::optional<size_t> keyLine;          // the line holding the key
    std::optional<size_t> lastSectionLine;  // last non-blank line of the first matching section
};

Location Locate(const std::vector<std::string_view>& lines, std::string_view section,
                std::string_view key) {
    Location loc;
    bool inSection = false;
    bool firstSectionSeen = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionOf(lines[i])) {
            inSection = EqualsIgnoreCaseAscii(*name, section);
            inFirstSection = inSection && !firstSectionSeen;
            if (inSection && !firstSectionSeen) {
                firstSectionSeen = true;
                loc.lastSectionLine = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (inFirstSection && !TrimWhitespace(lines[i]).empty()) {
            loc.lastSectionLine = i;
        }
        if (!loc.keyLine) {
            if (const auto entry = EntryOf(lines[i]);
                entry && EqualsIgnoreCaseAscii(entry->first, key)) {
                loc.keyLine = i;
            }
        }
    }
    return loc;
}

bool StorableName(std::string_view name) {
    const std::string_view t = TrimWhitespace(name);
    return !t.empty() && t.size() == name.size() &&
           name.find_first_of("\r\n=[]") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> SectionValues::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(m_values.size());
    for (const auto& [key, value] : m_values) {
        keys.push_back(key);
    }
    return keys;
}

std::optional<std::string> SectionValues::Find(std::string_view key) const {
    const auto it = m_values.find(FoldCase(key));
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

SectionValues ParseSection(std::string_view text, std::string_view section) {
    SectionValues values;
    bool inSection = false;
    for (const std::string_view line : SplitLines(WithoutMark(text))) {
        if (const auto name = SectionOf(line)) {
            inSection = EqualsIgnoreCaseAscii(*name, section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (const auto entry = EntryOf(line)) {
            values.m_values.try_emplace(FoldCase(entry->first), entry->second);
        }
    }
    return values;
}

SectionValues ReadSection(const std::string& path, std::string_view section) {
    std::string text;
    if (!ReadWholeFile(path, text, kMaxFileBytes)) {
        return {};
    }
    return ParseSection(text, section);
}

std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
    const auto lines = SplitLines(WithoutMark(text));
    const Location loc = Locate(lines, section, key);
    if (!loc.keyLine) {
        return std::nullopt;
    }
    return std::string(EntryOf(lines[*loc.keyLine])->second);
}

std::optional<std::string> SetValue(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value) {
    // A line break in any part would let the caller's data forge other keys or sections.
    if (!StorableName(section) || !StorableName(key) ||
        value.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view mark = text.substr(0, text.size() - WithoutMark(text).size());
    text.remove_prefix(mark.size());
    const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const auto lines = SplitLines(text);
    const Location loc = Locate(lines, section, key);

    std::string entry;
    entry.append(key).append("=").append(value);

    std::string out(mark);
    out.reserve(mark.size() + text.size() + entry.size() + section.size() + 8);
    // Existing lines keep their own break style (a kept '\r' stays in the line); new lines get
    // the file's style.
    auto emit = [&](std::string_view line) {
        out.append(line);
        out.append("\n");
    };
    auto emitNew = [&](std::string_view line) {
        out.append(line);
        out.append(eol);
    };

    for (size_t i = 0; i < lines.size(); ++i) {
        if (loc.keyLine && i == *loc.keyLine) {
            emitNew(entry);
            continue;
        }
        emit(lines[i]);
        if (!loc.keyLine && loc.lastSectionLine && i == *loc.lastSectionLine) {
            emitNew(entry);
        }
    }
    if (!loc.keyLine && !loc.lastSectionLine) {
        std::string header = "[";
        header.append(section).append("]");
        emitNew(header);
        emitNew(entry);
    }
    return out;
}

std::string RemoveValue(std::string_view text, std::string_view section, std::string_view key) {
    const std::string_view mark = text.substr(0, text.size() - WithoutMark(text).size());
    text.remove_prefix(mark.size());
    std::string out(mark);
    out.reserve(mark.size() + text.size());
    bool inSection = false;
    for (const std::string_view line : SplitLines(text)) {
        if (const auto name = SectionOf(line)) {
            inSection = EqualsIgnoreCaseAscii(*name, section);
        } else if (inSection) {
            if (const auto entry = EntryOf(line);
                entry && EqualsIgnoreCaseAscii(entry->first, key)) {
                continue;
            }
        }
        out.append(line);
        out.append("\n");
    }
    return out;
}

std::optional<std::string> ReadValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
    std::string text;
    if (!ReadWholeFile(path, text, kMaxFileBytes)) {
        return std::nullopt;
    }
    return FindValue(text, section, key);
}

bool EditFile(const std::string& path,
              const std::function<std::optional<std::string>(std::string_view)>& edit,
              FileAccess access) {
    std::string text;
    if (!ReadWholeFile(path, text, kMaxFileBytes)) {
        // Something there that could not be read (not a regular file, too large, no access) is
        // never overwritten; a link to nowhere counts as there.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
            return false;
        }
        text.clear();
    }
    const auto updated = edit(text);
    return updated && ReplaceFileAtomically(path, *updated, access);
}

bool WriteValue(const std::string& path, std::string_view section, std::string_view key,
                std::string_view value) {
    return EditFile(path,
                    [&](std::string_view text) { return SetValue(text, section, key, value); });
}

int ParseProfileInt(std::string_view text) {
    text = TrimWhitespace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > static_cast<int64_t>(INT_MAX) + 1) {
            value = static_cast<int64_t>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace platform::ini
