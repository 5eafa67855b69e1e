#pragma once

#include <string>

namespace platform {

// Folder of the running executable, always ending with '/'.
std::string ProgramDirectory();

// Full path of the running executable.
std::string ExecutablePath();

}  // namespace platform
