/*
 * Resolves folders from environment variables, falling back to defaults below the home folder or
 * to fixed system paths. Single folders and lists go through two helpers that accept absolute
 * paths only and strip trailing slashes. User folders take another way: user-dirs.dirs in the
 * config folder is parsed first, and the environment is asked only when that gives no usable
 * value.
 */
#include "platform/XdgDirs.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

// The size test keeps the root: "/" stays "/", while "/a//" becomes "/a".
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string SingleDir(const char* variable, const char* homeRelativeDefault) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') {
        return StripTrailingSlashes(value);
    }
    return HomeFolder() + homeRelativeDefault;
}

// Empty and relative entries are dropped, so "/a/::b:/c" gives "/a" and "/c". A variable that is
// set but holds no usable entry counts as unset.
std::vector<std::string> DirList(const char* variable, std::vector<std::string> defaults) {
    const char* value = std::getenv(variable);
    if (!value) {
        return defaults;
    }
    std::vector<std::string> dirs;
    std::string list(value);
    size_t start = 0;
    while (start <= list.size()) {
        // Without a further colon the end is clamped to the list's size; start then becomes size +
        // 1, which ends the loop after the last entry.
        const size_t colon = std::min(list.find(':', start), list.size());
        const std::string entry = list.substr(start, colon - start);
        if (!entry.empty() && entry[0] == '/') {
            dirs.push_back(StripTrailingSlashes(entry));
        }
        start = colon + 1;
    }
    return dirs.empty() ? defaults : dirs;
}

// The value of a user-dirs.dirs line: a double-quoted path that starts with "$HOME/" or "/",
// with backslash escapes as the shell reads them. Nothing for any other form.
std::optional<std::string> UserDirValue(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        // The bound keeps a backslash right before the closing quote from taking that quote as its
        // escaped character; such a backslash stays in the path as it is.
        if (quoted[i] == '\\' && i + 2 < quoted.size()) {
            ++i;
        }
        path += quoted[i];
    }
    if (path == "$HOME" || path.rfind("$HOME/", 0) == 0) {
        return HomeFolder() + path.substr(5);
    }
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    return std::nullopt;
}

// The last assignment of `variable` in user-dirs.dirs, as sourcing the file would leave it.
std::optional<std::string> UserDirsFileValue(const std::string& variable) {
    std::ifstream in(SingleDir("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
    std::optional<std::string> found;
    std::string line;
    const std::string prefix = variable + "=";
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string value = line.substr(start + prefix.size());
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.pop_back();
        }
        // A later line replaces an earlier one even when its value is unusable, which clears what
        // was found.
        found = UserDirValue(value);
    }
    return found;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return StripTrailingSlashes(home);
    }
    return StripTrailingSlashes(QDir::homePath().toStdString());
}

std::optional<std::string> XdgUserDir(const std::string& kind) {
    const std::string variable = "XDG_" + kind + "_DIR";
    std::optional<std::string> dir = UserDirsFileValue(variable);
    if (!dir) {
        const char* value = std::getenv(variable.c_str());
        if (value && value[0] == '/') {
            dir = value;
        }
    }
    if (!dir) {
        return std::nullopt;
    }
    const std::string path = StripTrailingSlashes(*dir);
    // Both sides have their trailing slashes stripped, so an entry of "$HOME/" is recognised as
    // the home folder too.
    if (path == HomeFolder()) {
        return std::nullopt;
    }
    return path;
}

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
