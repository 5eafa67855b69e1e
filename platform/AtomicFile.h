#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Largest file ReadWholeFile takes unless told otherwise.
inline constexpr size_t kReadWholeFileLimit = 64u << 20;

// Who may read the file once it is replaced.
enum class FileAccess {
    kAsBefore,   // the old file's permissions (0644 for a new file)
    kOwnerOnly,  // the old file's permissions without any bit for group or others
};

// Replaces the file at `path` with `content` through a temporary file in the same folder and a
// rename, so readers see either the old or the new file, never a torn one. A symbolic link is
// written through: the link stays and the regular file it points to is replaced. Anything else
// that is not a regular file (a pipe, a device, a folder, a dangling link) is left alone, and so
// is a file without any write bit. The new content is never readable by others before it is in
// place with its final permissions. Returns false on any failure.
bool ReplaceFileAtomically(const std::string& path, std::string_view content,
                           FileAccess access = FileAccess::kAsBefore);

// Reads a whole regular file of at most maxBytes; false when it cannot be opened or read, is not
// a regular file (a pipe or a device is never opened for reading), or is larger than that.
bool ReadWholeFile(const std::string& path, std::string& content,
                   size_t maxBytes = kReadWholeFileLimit);

}  // namespace platform
