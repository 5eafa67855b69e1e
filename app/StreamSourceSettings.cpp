#include "app/StreamSourceSettings.h"

#include "camera/CameraList.h"
#include "platform/IniFile.h"
#include "shell/Settings.h"

namespace {

constexpr const char* kSection = "sources";

std::string ResolveBeside(const std::string& iniPath, const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    const size_t slash = iniPath.rfind('/');
    return slash == std::string::npos ? path : iniPath.substr(0, slash + 1) + path;
}

}  // namespace

std::vector<StreamSourceEntry> ReadStreamSources(const std::string& iniPath) {
    std::vector<StreamSourceEntry> entries;
    if (iniPath.empty()) {
        return entries;
    }
    for (int i = 0;; ++i) {
        const std::string sourceKey = "source" + std::to_string(i);
        if (!platform::ini::ReadValue(iniPath, kSection, sourceKey)) {
            break;
        }
        const std::string value = ReadIniString(iniPath, kSection, sourceKey.c_str(), "");
        const std::string nameKey = "name" + std::to_string(i);
        std::string name = ReadIniString(iniPath, kSection, nameKey.c_str(), "");
        StreamSourceEntry entry;
        entry.kind = KindOfSource(value);
        entry.source = entry.kind == StreamKind::kFile ? ResolveBeside(iniPath, value) : value;
        entry.name = name.empty() ? DefaultSourceName(value) : std::move(name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void UseStreamSourcesFromSettings() {
    SetStreamSourceReader([] { return ReadStreamSources(g_settings.m_strIniPath); });
}
