/*
 * Finds a free name by creating the candidates in turn, so that testing a name and claiming it are
 * one atomic step, and syncs folders so that new names last.
 */
#include "recordings/FreeFileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Enough for every start within one second; past that something else is wrong.
constexpr int kMaxNumber = 1000;

}  // namespace

std::string NumberedFileName(const std::string& path, int n) {
    if (n <= 1) {
        return path;
    }
    const auto slash = path.rfind('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    // A dot in a folder's name or at the start of the file name begins no extension: "a.b/clip"
    // becomes "a.b/clip (2)".
    if (dot == std::string::npos || dot <= nameStart) {
        dot = path.size();
    }
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

std::optional<CreatedFile> CreateFreeFile(const std::string& path) {
    for (int n = 1; n <= kMaxNumber; ++n) {
        std::string candidate = NumberedFileName(path, n);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return CreatedFile{platform::UniqueFd(fd), std::move(candidate)};
        }
        // Only a taken name is worth another number; a missing folder would fail the same way for
        // the next one.
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

bool SyncFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // The slash is kept so that "/clip.mp4" gives "/" and not an empty name.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}
