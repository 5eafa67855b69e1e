#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Base folders of the XDG base directory rules, read from the environment on every call so
// a changed environment (tests) takes effect at once. Relative entries are ignored, as the
// rules demand. No result ends with '/'.

// $XDG_CONFIG_HOME, else $HOME/.config.
std::string XdgConfigHome();
// $XDG_CONFIG_DIRS, else /etc/xdg; most important first.
std::vector<std::string> XdgConfigDirs();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string XdgDataHome();
// $XDG_DATA_DIRS, else /usr/local/share and /usr/share; most important first.
std::vector<std::string> XdgDataDirs();

// The user's folder of a kind such as "VIDEOS", as xdg-user-dir finds it: XDG_<kind>_DIR in
// user-dirs.dirs under XdgConfigHome(), else that variable in the environment. Nothing when it
// is not set, not absolute, or the home folder itself (which the rules read as "no such folder").
std::optional<std::string> XdgUserDir(const std::string& kind);

// The home folder: $HOME when it is absolute, else the account's. Never ends with '/' unless it
// is the root.
std::string HomeFolder();

}  // namespace platform
