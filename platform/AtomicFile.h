#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Largest file ReadWholeFile takes unless told otherwise.
inline constexpr size_t kReadWholeFileLimit = 64u << 20;

// Replaces the file at `path` with `content` through a temporary file in the same folder and a
// rename, so readers see either the old or the new file, never a torn one. A symbolic link is
// written through: the link stays and the regular file it points to is replaced. Anything else
// that is not a regular file (a pipe, a device, a folder, a dangling link) is left alone, and so
// is a file without any write bit. Returns false on any failure.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

// As ReplaceFileAtomically, but the file ends up readable and writable by its owner alone
// (0600) whatever mode an old file had: for keys and other secrets.
bool ReplacePrivateFileAtomically(const std::string& path, std::string_view content);

// Reads a whole regular file of at most maxBytes; false when it cannot be opened or read, is not
// a regular file (a pipe or a device is never opened for reading), or is larger than that.
bool ReadWholeFile(const std::string& path, std::string& content,
                   size_t maxBytes = kReadWholeFileLimit);

}  // namespace platform
