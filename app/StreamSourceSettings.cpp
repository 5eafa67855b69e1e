#include "app/StreamSourceSettings.h"

#include "camera/CameraList.h"
#include "camera/SourceCredentials.h"
#include "shell/Settings.h"
#include "shell/SourceList.h"

std::vector<StreamSourceEntry> ReadStreamSources(const std::string& iniPath) {
    std::vector<StreamSourceEntry> entries;
    for (ConfiguredSource& configured : ReadSourceList(iniPath)) {
        StreamSourceEntry entry;
        entry.kind = KindOfSource(configured.source);
        entry.source = entry.kind == StreamKind::kFile
                           ? ResolveSourcePath(iniPath, configured.source)
                           : configured.source;
        entry.name = configured.name.empty() ? DefaultSourceName(configured.source)
                                             : std::move(configured.name);
        if (entry.kind == StreamKind::kNetwork) {
            entry.user = std::move(configured.user);
            entry.password = std::move(configured.password);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void UseStreamSourcesFromSettings() {
    SetStreamSourceReader([] { return ReadStreamSources(g_settings.m_strIniPath); });
    SetSourcePasswordLookup(&KeyringSourcePassword);
}
