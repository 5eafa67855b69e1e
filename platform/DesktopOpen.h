#pragma once

#include <functional>
#include <string>

namespace platform {

// Asks the desktop to open an address or a file with the user's preferred application. True
// when the desktop took the request; false when it could not (no opener, unusable address).
bool OpenWithDesktop(const std::string& target);

// Test seam: while set, the opener is called in place of the desktop; an empty function
// restores the desktop.
void SetDesktopOpener(std::function<bool(const std::string&)> opener);

}  // namespace platform
