#include "app/StreamSourceSettings.h"

#include "camera/CameraList.h"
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
    // One read of the file for all keys: a long list must not cost a read per key.
    const CIniSection section(iniPath, kSection);
    for (int i = 0;; ++i) {
        const std::string sourceKey = "source" + std::to_string(i);
        if (!section.Has(sourceKey)) {
            break;
        }
        const std::string value = section.ReadString(sourceKey, "");
        std::string name = section.ReadString("name" + std::to_string(i), "");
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
