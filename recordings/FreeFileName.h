#pragma once

#include <optional>
#include <string>

#include "platform/UniqueFd.h"

// A file this process has just created: nobody else's data is behind the descriptor.
struct CreatedFile {
    platform::UniqueFd fd;
    std::string path;
};

// "dir/name.ext" for n <= 1, else "dir/name (n).ext".
std::string NumberedFileName(const std::string& path, int n);

// Creates `path`, or the first free "name (2).ext", "name (3).ext", ... when it is taken, open
// for reading and writing. Opening with O_EXCL means an existing recording is never opened, even
// by a race. On failure, nothing, with errno telling why.
std::optional<CreatedFile> CreateFreeFile(const std::string& path);

// Forces the folder holding `path` to the disk, so a file created in it keeps its name through a
// power cut. False when that failed.
bool SyncFolderOf(const std::string& path);
