#include "monitor/SaveDrive.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

// File systems that live on a block device of the machine.
const std::set<std::string> kDiskFileSystems = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "nilfs2", "bcachefs",
};

// Mount points in mountinfo escape blanks, tabs, line breaks and backslashes as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '7' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::optional<MountEntry> ParseLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) {
        fields.push_back(f);
    }
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
    if (fields.size() < 9) {
        return std::nullopt;
    }
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") {
        ++dash;
    }
    if (dash + 2 >= fields.size()) {
        return std::nullopt;
    }
    MountEntry entry;
    if (std::sscanf(fields[2].c_str(), "%u:%u", &entry.major, &entry.minor) != 2) {
        return std::nullopt;
    }
    entry.mountPoint = Unescape(fields[4]);
    entry.fsType = fields[dash + 1];
    entry.source = Unescape(fields[dash + 2]);
    return entry;
}

// Whether the mount point is `path` itself or one of its parent folders.
bool Holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") {
        return !path.empty() && path.front() == '/';
    }
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) {
        return false;
    }
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

// The sysfs folder of the block device behind the mount.
std::string SysfsDevice(const MountEntry& mount) {
    unsigned major = mount.major;
    unsigned minor = mount.minor;
    // Some file systems (btrfs) report an anonymous device; the mounted device node tells.
    struct stat st {};
    if (mount.source.rfind("/dev/", 0) == 0 && ::stat(mount.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
        major = ::major(st.st_rdev);
        minor = ::minor(st.st_rdev);
    }
    if (major == 0) {
        return {};
    }
    return RealPath("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
}

bool RemovableFlag(const std::string& sysfsFolder) {
    return ReadText(sysfsFolder + "/removable").rfind("1", 0) == 0;
}

}  // namespace

std::optional<MountEntry> FindMount(const std::string& path, const std::string& mountInfo) {
    std::optional<MountEntry> best;
    std::istringstream lines(mountInfo);
    for (std::string line; std::getline(lines, line);) {
        std::optional<MountEntry> entry = ParseLine(line);
        if (!entry || !Holds(entry->mountPoint, path)) {
            continue;
        }
        // Later entries are mounted over earlier ones at the same place.
        if (!best || entry->mountPoint.size() >= best->mountPoint.size()) {
            best = std::move(entry);
        }
    }
    return best;
}

std::string SaveDriveRoot(const std::string& saveFolder) {
    const std::string real = RealPath(saveFolder);
    if (real.empty()) {
        return {};
    }
    const auto mount = FindMount(real, ReadText("/proc/self/mountinfo"));
    return mount ? mount->mountPoint : std::string();
}

bool IsFixedLocalDisk(const MountEntry& mount) {
    if (kDiskFileSystems.count(mount.fsType) == 0) {
        return false;
    }
    const std::string device = SysfsDevice(mount);
    if (device.empty()) {
        return false;
    }
    // A USB disk often says it is not removable; where it hangs tells the truth.
    if (device.find("/usb") != std::string::npos) {
        return false;
    }
    // A partition's flag is on its disk.
    struct stat st {};
    const bool isPartition = ::stat((device + "/partition").c_str(), &st) == 0;
    return !RemovableFlag(isPartition ? device + "/.." : device);
}

int IsSaveDriveLow(const std::string& root, float thresholdGiB) {
    if (root.empty()) {
        return 0;
    }
    const auto mount = FindMount(root, ReadText("/proc/self/mountinfo"));
    if (!mount || mount->mountPoint != root || !IsFixedLocalDisk(*mount)) {
        return 0;
    }
    const auto space = MeasureSpace(root);
    if (!space) {
        return 0;
    }
    return LowMarkGiB(thresholdGiB, space->totalBytes) >= FreeGiB(space->availableBytes) ? 1 : 0;
}

std::optional<DiskSpace> MeasureSpace(const std::string& path) {
    struct statvfs vfs {};
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        return std::nullopt;
    }
    // What an ordinary user may still write into: ext4 keeps blocks for root that count as
    // free but fail a user's writes with ENOSPC.
    DiskSpace space;
    space.availableBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    space.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return space;
}

float FreeGiB(uint64_t bytes) {
    return static_cast<float>(static_cast<double>(bytes) / 1073741824.0);
}

float LowMarkGiB(float thresholdGiB, uint64_t totalBytes) {
    // A small disk would otherwise be emptied of every recording while mostly free.
    return std::min(thresholdGiB, FreeGiB(totalBytes) * 0.1f);
}

bool SaveFolderHasRoom(const std::string& saveFolder) {
    const auto space = MeasureSpace(saveFolder);
    return space && FreeGiB(space->availableBytes) > LowMarkGiB(kLowSpaceGiB, space->totalBytes);
}
