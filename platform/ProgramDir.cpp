/*
 * Finds the running executable through the /proc/self/exe link and cuts its folder from that path.
 */
#include "platform/ProgramDir.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string ExecutablePath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminating zero, so the length must come from its result.
    return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) {
        return "./";
    }
    // Keeps the slash: "/opt/app/tool" gives "/opt/app/".
    return exe.substr(0, slash + 1);
}

}  // namespace platform
