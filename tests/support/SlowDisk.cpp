#include "SlowDisk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SlowDisk::SlowDisk(std::chrono::milliseconds wait, long long bytesPerSecond) {
    const std::string program = WARDEN_BUILD_DIR "/tests/fixtures/slow_fs";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_error = std::string("/dev/fuse cannot be used: ") + std::strerror(errno);
        return;
    }
    if (::access(program.c_str(), X_OK) != 0) {
        m_error = "slow_fs was not built (libfuse3-dev missing)";
        return;
    }
    m_fs = std::make_unique<ToolSession>(
        program, std::vector<std::string>{m_behind.Path(), Root(), std::to_string(wait.count()),
                                          std::to_string(bytesPerSecond)});
    if (!m_fs->Started() || !m_fs->WaitForLineWith("mounted", std::chrono::seconds(10))) {
        m_error = "slow_fs could not mount a FUSE file system here";
        m_fs.reset();
        return;
    }
    m_mounted = true;
}

SlowDisk::~SlowDisk() {
    if (!m_fs) {
        return;
    }
    // Unmounted, the file system ends by itself; one still in use goes once it is left.
    if (m_mounted && ::umount2(Root().c_str(), 0) != 0) {
        ::umount2(Root().c_str(), MNT_DETACH);
    }
    if (!m_fs->WaitFinished(std::chrono::seconds(10))) {
        m_fs->Kill();
    }
}

std::string SlowDisk::Root() const {
    std::string root = m_mount.Path();
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

std::string SlowDisk::Behind() const {
    return m_behind.Path();
}

bool SlowDisk::Steer(const std::string& command, const std::string& answer) {
    return m_fs && m_fs->Write(command + "\n") &&
           m_fs->WaitForLineWith(answer, std::chrono::seconds(10));
}

bool SlowDisk::Hold() {
    return Steer("hold", "holding");
}

bool SlowDisk::Release() {
    return Steer("release", "released");
}

bool SlowDisk::WaitForHeld(const std::string& what) {
    return m_fs && m_fs->WaitForLineWith("held " + what, std::chrono::seconds(30));
}

bool SlowDisk::Fill() {
    return Steer("full", "full");
}

bool SlowDisk::MakeRoom() {
    return Steer("room", "room");
}
