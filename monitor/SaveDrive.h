#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::string mountPoint;
    std::string fsType;
    std::string source;
    unsigned major = 0;
    unsigned minor = 0;
};

// The mount that holds `path` (an absolute path, symbolic links already resolved): the entry
// whose mount point is the longest whole-component prefix of it, the last one listed when a
// mount hides another. Nothing when the text holds no such entry.
std::optional<MountEntry> FindMount(const std::string& path, const std::string& mountInfo);

// The mount point that holds the save folder, as the root to measure; empty when unknown.
std::string SaveDriveRoot(const std::string& saveFolder);

// True for a disk file system on a device that is not removable (not a USB or removable
// medium); network, memory and pseudo file systems are never reclaimed.
bool IsFixedLocalDisk(const MountEntry& mount);

// 1 when `root` is the mount point of a fixed local disk whose free space (what an ordinary
// user may still write into), in GiB as single precision, is at or below the low mark: the
// threshold, or a tenth of the disk when that is less; else 0.
int IsSaveDriveLow(const std::string& root, float thresholdGiB);

struct DiskSpace {
    uint64_t availableBytes = 0;  // what an unprivileged writer may still use
    uint64_t totalBytes = 0;
};
// The space of the file system holding `path`; none when it cannot be read.
std::optional<DiskSpace> MeasureSpace(const std::string& path);
float FreeGiB(uint64_t bytes);
// The free space at or below which a disk counts as low.
float LowMarkGiB(float thresholdGiB, uint64_t totalBytes);
// True when the file system holding the save folder, whatever kind it is, has more room than
// the low mark: recordings stopped by a full disk may start again.
bool SaveFolderHasRoom(const std::string& saveFolder);

// The low-space threshold of the save drive.
inline constexpr float kLowSpaceGiB = 0.3f;
