#pragma once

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

}  // namespace platform
