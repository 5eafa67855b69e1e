#include "platform/XdgDirs.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return StripTrailingSlashes(home);
    }
    return StripTrailingSlashes(QDir::homePath().toStdString());
}

std::string SingleDir(const char* variable, const char* homeRelativeDefault) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') {
        return StripTrailingSlashes(value);
    }
    return HomeFolder() + homeRelativeDefault;
}

std::vector<std::string> DirList(const char* variable, std::vector<std::string> defaults) {
    const char* value = std::getenv(variable);
    if (!value) {
        return defaults;
    }
    std::vector<std::string> dirs;
    std::string list(value);
    size_t start = 0;
    while (start <= list.size()) {
        const size_t colon = std::min(list.find(':', start), list.size());
        const std::string entry = list.substr(start, colon - start);
        if (!entry.empty() && entry[0] == '/') {
            dirs.push_back(StripTrailingSlashes(entry));
        }
        start = colon + 1;
    }
    return dirs.empty() ? defaults : dirs;
}

}  // namespace

std::string XdgConfigHome() {
    return SingleDir("XDG_CONFIG_HOME", "/.config");
}

std::vector<std::string> XdgConfigDirs() {
    return DirList("XDG_CONFIG_DIRS", {"/etc/xdg"});
}

std::string XdgDataHome() {
    return SingleDir("XDG_DATA_HOME", "/.local/share");
}

std::vector<std::string> XdgDataDirs() {
    return DirList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

}  // namespace platform
