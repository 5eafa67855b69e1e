/*
 * Gives the process a private runtime folder named after the user when XDG_RUNTIME_DIR is unset or
 * empty. The path is built from the temporary folder and the user's name, the folder is created if
 * needed, and the variable is set only after what stands at that path has been checked.
 */
#include "platform/RuntimeDir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

std::string UserName(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, so a fixed size stands in.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name) {
        return found->pw_name;
    }
    // Without a usable account name the number serves: user 1000 gets "/tmp/runtime-1000" when
    // TMPDIR is unset.
    return std::to_string(uid);
}

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, as its meaning would change with the working directory.
    std::string dir = (tmp && *tmp == '/') ? tmp : "/tmp";
    // "/var/tmp//" becomes "/var/tmp"; the size test keeps a lone "/" from becoming empty.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

}  // namespace

std::string UseFallbackRuntimeDir() {
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current && *current) {
        return {};
    }
    const uid_t uid = ::geteuid();
    const std::string dir = TempFolder() + "/runtime-" + UserName(uid);
    ::mkdir(dir.c_str(), 0700);  // may exist from an earlier run
    struct stat st {};
    // Not a link, ours, and closed to everyone else; anything else is Qt's to complain about.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 07777) != 0700) {
        return {};
    }
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

}  // namespace platform
