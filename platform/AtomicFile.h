#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at `path` with `content` through a temporary file in the same folder and a
// rename, so readers see either the old or the new file, never a torn one. A file without any
// write bit counts as read-only and is left alone. Returns false on any failure.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);

}  // namespace platform
