#pragma once

#include <string>

namespace platform {

// Whether the user running the program may create files in the folder (access(2) with the real
// user: a read-only mount or a folder of another user says no).
bool CanWriteFolder(const std::string& path);

// Makes the folder and any missing parents; true when it is a folder afterwards.
bool MakeFolders(const std::string& path);

// The file's real path with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& path);

}  // namespace platform
