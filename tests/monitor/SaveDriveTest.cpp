#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "monitor/SaveDrive.h"
#include "support/MonitorTestSupport.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"

namespace {

const char* const kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:2 - proc proc rw\n"
    "30 22 8:17 / /srv/video rw,relatime shared:9 - xfs /dev/sdb1 rw\n"
    "31 22 0:40 / /srv/video2 rw - tmpfs tmpfs rw,size=100k\n"
    "32 30 8:33 / /srv/video/cam rw - ext4 /dev/sdc1 rw\n"
    "33 22 0:50 / /mnt/my\\040disk rw - ext4 /dev/sdd1 rw\n"
    "34 22 0:51 / /net rw master:3 - nfs4 server:/export rw\n"
    "35 34 0:52 / /net rw - cifs //server/share rw\n";

struct MountCase {
    const char* path;
    const char* mountPoint;
    const char* fsType;
};

class MountLookup : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountLookup, TheLongestWholeNamePrefixWins) {
    const auto mount = FindMount(GetParam().path, kMountInfo);
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->mountPoint, GetParam().mountPoint);
    EXPECT_EQ(mount->fsType, GetParam().fsType);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MountLookup,
    ::testing::Values(MountCase{"/home/me/video/", "/", "ext4"},
                      MountCase{"/srv/video", "/srv/video", "xfs"},
                      MountCase{"/srv/video/20130105", "/srv/video", "xfs"},
                      // A name that only starts like a mount point is not inside it.
                      MountCase{"/srv/videos/x", "/", "ext4"},
                      MountCase{"/srv/video2/x", "/srv/video2", "tmpfs"},
                      MountCase{"/srv/video/cam/1", "/srv/video/cam", "ext4"},
                      MountCase{"/mnt/my disk/rec", "/mnt/my disk", "ext4"},
                      // Mounted over an earlier mount at the same place.
                      MountCase{"/net/x", "/net", "cifs"}));

TEST(MountLookup, NothingForARelativePathOrAnEmptyTable) {
    EXPECT_FALSE(FindMount("relative/path", kMountInfo));
    EXPECT_FALSE(FindMount("/srv", ""));
    EXPECT_FALSE(FindMount("/srv", "garbage line\n\n"));
}

TEST(FixedDisk, OnlyDiskFileSystemsOnFixedDevices) {
    MountEntry network{"/net", "nfs4", "server:/export", 0, 52};
    EXPECT_FALSE(IsFixedLocalDisk(network));
    MountEntry memory{"/run", "tmpfs", "tmpfs", 0, 30};
    EXPECT_FALSE(IsFixedLocalDisk(memory));
    MountEntry fuse{"/media/phone", "fuse.sshfs", "me@host:", 0, 60};
    EXPECT_FALSE(IsFixedLocalDisk(fuse));
    MountEntry vanished{"/gone", "ext4", "/dev/does-not-exist", 0, 0};
    EXPECT_FALSE(IsFixedLocalDisk(vanished));
}

TEST(SaveDrive, AnUnknownOrMissingRootIsNeverLow) {
    EXPECT_EQ(IsSaveDriveLow("", kLowSpaceGiB), 0);
    EXPECT_EQ(IsSaveDriveLow("/no/such/mount", kLowSpaceGiB), 0);
    EXPECT_EQ(SaveDriveRoot("/no/such/folder/"), "");
    // /proc is a pseudo file system.
    EXPECT_EQ(IsSaveDriveLow("/proc", 1e9f), 0);
}

TEST(SaveDrive, ALoopDiskIsMeasuredOnItsOwnMount) {
    ScopedMount disk(ScopedMount::Kind::kExt4Loop, 64);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no ext4 loop disk: " << disk.Error();
    }
    TempDir::MakeFolder(disk.Root() + "/save");
    EXPECT_EQ(SaveDriveRoot(disk.Root() + "/save/"), disk.Root());
    // Nearly empty, a small disk is never low: its low mark is a tenth of it when that is less
    // than the threshold. Above none of a few kilobytes either.
    EXPECT_EQ(IsSaveDriveLow(disk.Root(), 1.0f), 0);
    EXPECT_EQ(IsSaveDriveLow(disk.Root(), 0.00001f), 0);
    // Filled to within a twentieth of its size, it is low under a threshold of a gigabyte.
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(disk.Root().c_str(), &vfs), 0);
    const uint64_t total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    const uint64_t available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    WriteBytes(disk.Root() + "/save/fill", (available - total / 20) >> 20);
    EXPECT_EQ(IsSaveDriveLow(disk.Root(), 1.0f), 1);
    EXPECT_EQ(IsSaveDriveLow(disk.Root(), 0.00001f), 0);
    // The root of the machine is not where a mounted save folder is measured.
    EXPECT_NE(SaveDriveRoot(disk.Root() + "/save/"), "/");
}

TEST(SaveDrive, TheLowMarkIsTheThresholdOrATenthOfTheDiskWhicheverIsLess) {
    struct Case {
        uint64_t totalBytes;
        float expectedGiB;
    } const cases[] = {
        {uint64_t{1} << 40, kLowSpaceGiB},               // 1 TiB: the threshold
        {uint64_t{3} << 30, kLowSpaceGiB},               // 3 GiB: a tenth is exactly it
        {uint64_t{272} << 20, 272.0f / 1024.0f * 0.1f},  // 272 MiB: a tenth
        {0, 0.0f},                                       // nothing measured
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LowMarkGiB(kLowSpaceGiB, c.totalBytes), c.expectedGiB, 1e-4) << c.totalBytes;
    }
}

TEST(SaveDrive, MemoryFileSystemsAreNeverReclaimedHoweverFull) {
    ScopedMount disk(ScopedMount::Kind::kTmpfs, 1);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no tmpfs: " << disk.Error();
    }
    EXPECT_EQ(SaveDriveRoot(disk.Root() + "/"), disk.Root());
    EXPECT_EQ(IsSaveDriveLow(disk.Root(), 1e9f), 0);
}

}  // namespace
