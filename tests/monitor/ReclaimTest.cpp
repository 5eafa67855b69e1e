#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>

#include "monitor/Reclaim.h"
#include "monitor/SaveDrive.h"
#include "platform/WindowMessage.h"
#include "recordings/RecordDb.h"
#include "shell/MessageIds.h"
#include "support/ExternalTool.h"
#include "support/MonitorTestSupport.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

namespace {

double FreeBytes(const std::string& root) {
    struct statvfs vfs {};
    ::statvfs(root.c_str(), &vfs);
    return static_cast<double>(vfs.f_bavail) * vfs.f_frsize;
}

double TotalBytes(const std::string& root) {
    struct statvfs vfs {};
    ::statvfs(root.c_str(), &vfs);
    return static_cast<double>(vfs.f_blocks) * vfs.f_frsize;
}

// The free space at or below which the disk at `root` counts as low, in bytes.
double LowMarkBytes(const std::string& root) {
    return static_cast<double>(LowMarkGiB(kLowSpaceGiB, static_cast<uint64_t>(TotalBytes(root)))) *
           1073741824.0;
}

class ReclaimTest : public ::testing::Test {
  protected:
    ReclaimContext Context() {
        ReclaimContext context;
        context.records = &m_store;
        context.recordDbPath = m_program.File("video.db");
        context.notices = &m_notices;
        context.rearmTimer = [this] { ++m_rearmed; };
        return context;
    }
    void Enter(const std::string& path) {
        m_store.Open(m_program.File("video.db")).Db().InsertRecording(path);
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        RecordStore::Session db = m_store.Open(m_program.File("video.db"));
        if (const auto rows = db.Db().OldestRecordings(1000)) {
            for (const RecordRow& row : *rows) {
                names.push_back(row.filename);
            }
        }
        return names;
    }

    TempDir m_program;
    RecordStore m_store;
    NoticeCounter m_notices;
    int m_rearmed = 0;
};

TEST_F(ReclaimTest, OnALowDiskTheOldestGoFirstOnePerTickAndTheLiveRecordingStays) {
    ScopedMount disk(ScopedMount::Kind::kExt4Loop, 420);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no ext4 loop disk: " << disk.Error();
    }
    const std::string save = disk.Root() + "/";
    // The recording being written is the oldest row of all.
    const std::string live = save + "live #1.avi";
    WriteBytes(live, 1);
    m_store.MarkRecording(live, true);
    Enter(live);
    std::vector<std::string> old;
    for (int i = 0; i < 8; ++i) {
        old.push_back(save + "old" + std::to_string(i) + ".avi");
        WriteBytes(old.back(), 12);
        Enter(old.back());
    }
    // Leave 30 MB less than the low mark free.
    const double threshold = LowMarkBytes(disk.Root());
    const double fill = FreeBytes(disk.Root()) - threshold + 30.0 * (1 << 20);
    ASSERT_GT(fill, 0);
    WriteBytes(save + "other data", static_cast<size_t>(fill / (1 << 20)));
    ASSERT_EQ(IsSaveDriveLow(SaveDriveRoot(save), kLowSpaceGiB), 1);

    int ticks = 0;
    while (IsSaveDriveLow(disk.Root(), kLowSpaceGiB) == 1) {
        ASSERT_LT(ticks, 8) << "free space never recovered";
        EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kDeleted);
        ++ticks;
        // Exactly the oldest not-live recordings are gone, in order.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(PathExists(old[i]), i >= ticks) << old[i];
        }
        EXPECT_TRUE(PathExists(live));
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(m_rearmed, ticks);
    EXPECT_GT(FreeBytes(disk.Root()), threshold);
    // Rows and files agree.
    std::vector<std::string> expected{live};
    expected.insert(expected.end(), old.begin() + ticks, old.end());
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(m_notices.StorageCount(), 0);
}

TEST_F(ReclaimTest, ForAnOrdinaryUserTheBlocksKeptForRootAreNotFreeSpace) {
    // ext4 keeps blocks for root: 30 % of this disk, far above its low mark.
    ScopedMount disk(ScopedMount::Kind::kExt4Loop, 420, 30);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no ext4 loop disk: " << disk.Error();
    }
    const std::string save = disk.Root() + "/save/";
    TempDir::MakeFolder(save);
    // The user may pass through to the save folder and write into it.
    const std::string above = disk.Root().substr(0, disk.Root().rfind('/'));
    ::chmod(above.c_str(), 0711);
    ::chmod(disk.Root().c_str(), 0755);
    ::chmod(save.c_str(), 0777);
    std::vector<std::string> old;
    for (int i = 0; i < 3; ++i) {
        old.push_back(save + "old" + std::to_string(i) + ".avi");
        WriteBytes(old.back(), 4);
        Enter(old.back());
    }
    // A user who is not root fills the disk until the system refuses to give him more.
    const ToolResult filled = RunTool(
        "setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "dd", "if=/dev/zero",
                    QString::fromStdString("of=" + save + "filler"), "bs=1M"});
    if (!filled.finished || filled.err.find("No space left") == std::string::npos) {
        GTEST_SKIP() << "cannot write as an ordinary user: " << filled.err;
    }
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(disk.Root().c_str(), &vfs), 0);
    // Root's blocks still read as free; the user can write nothing more.
    EXPECT_GT(static_cast<double>(vfs.f_bfree) * vfs.f_frsize, 2 * LowMarkBytes(disk.Root()));
    EXPECT_LT(FreeBytes(disk.Root()), LowMarkBytes(disk.Root()));

    ASSERT_EQ(IsSaveDriveLow(SaveDriveRoot(save), kLowSpaceGiB), 1);
    EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kDeleted);
    EXPECT_FALSE(PathExists(old[0]));
    EXPECT_TRUE(PathExists(old[1]));
}

TEST_F(ReclaimTest, WhenOnlyLiveRecordingsAreLeftNothingGoesAndTheWindowIsTold) {
    const std::string live1 = m_program.File("a #1.avi");
    const std::string live2 = m_program.File("a #2.avi");
    for (const auto& f : {live1, live2}) {
        WriteFileText(f, "recording");
        m_store.MarkRecording(f, true);
        Enter(f);
    }
    EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kNothingLeft);
    EXPECT_TRUE(PathExists(live1));
    EXPECT_TRUE(PathExists(live2));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_EQ(m_rearmed, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_notices.StorageCount() == 1; }));
    EXPECT_EQ(m_notices.LastStorage(), StorageNotice::kDiskFull);

    // Once one of them is closed it is the oldest that may go.
    m_store.MarkRecording(live1, false);
    EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kDeleted);
    EXPECT_FALSE(PathExists(live1));
}

TEST_F(ReclaimTest, OddRowsLoseTheirRowAndOnlyRegularFilesAreDeleted) {
    const std::string folder = m_program.File("a folder");
    TempDir::MakeFolder(folder);
    const std::string target = m_program.File("target.avi");
    WriteFileText(target, "keep me");
    const std::string link = m_program.File("link.avi");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string regular = m_program.File("old.avi");
    WriteFileText(regular, "old");
    Enter(folder);
    Enter(m_program.File("missing.avi"));
    Enter(link);
    Enter("/dev/null");
    Enter(regular);

    const ReclaimOutcome expected[] = {ReclaimOutcome::kForgotten, ReclaimOutcome::kForgotten,
                                       ReclaimOutcome::kForgotten, ReclaimOutcome::kForgotten,
                                       ReclaimOutcome::kDeleted};
    for (ReclaimOutcome outcome : expected) {
        EXPECT_EQ(ReclaimOldestRecording(Context()), outcome);
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(PathExists(folder));
    EXPECT_TRUE(PathExists(link));
    EXPECT_EQ(ReadFileText(target), "keep me");
    EXPECT_TRUE(PathExists("/dev/null"));
    EXPECT_FALSE(PathExists(regular));
    // An empty table: nothing to do, the timer is re-armed all the same.
    EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kNothingLeft);
    EXPECT_EQ(m_rearmed, 6);
}

TEST_F(ReclaimTest, TheOldestRecordingsActivityGoesWithItsFile) {
    const std::string oldest = m_program.File("old.avi");
    const std::string newer = m_program.File("new.avi");
    WriteFileText(oldest, "old");
    WriteFileText(newer, "new");
    std::vector<int64_t> ids;
    {
        RecordStore::Session db = m_store.Open(m_program.File("video.db"));
        for (const std::string& path : {oldest, newer}) {
            ids.push_back(*db.Db().InsertRecording(path));
            ASSERT_TRUE(db.Db().InsertActivity(
                {{ids.back(), 0, 4.0, 0}, {ids.back(), 1, 6.0, 1}, {ids.back(), 2, 0.5, 0}}));
        }
    }
    EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kDeleted);
    EXPECT_FALSE(PathExists(oldest));
    EXPECT_TRUE(PathExists(newer));
    RecordStore::Session db = m_store.Open(m_program.File("video.db"));
    EXPECT_EQ(db.Db().Activity(ids[0])->size(), 0u);
    EXPECT_EQ(db.Db().Activity(ids[1])->size(), 3u);
}

TEST_F(ReclaimTest, ADatabaseLockedByAnotherProgramIsTriedAgainAtTheNextTick) {
    const std::string old = m_program.File("old.avi");
    WriteFileText(old, "old");
    Enter(old);
    ToolSession holder("sqlite3", {m_program.File("video.db")});
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(holder.Write("BEGIN EXCLUSIVE; SELECT 'locked';\n"));
    ASSERT_TRUE(holder.WaitForLineWith("locked", std::chrono::seconds(30)));
    EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kNoDatabase);
    EXPECT_TRUE(PathExists(old));
    ASSERT_TRUE(holder.Write("COMMIT;\n.quit\n"));
    holder.CloseInput();
    ASSERT_TRUE(holder.WaitFinished(std::chrono::seconds(30)));
    EXPECT_EQ(ReclaimOldestRecording(Context()), ReclaimOutcome::kDeleted);
    EXPECT_FALSE(PathExists(old));
    EXPECT_EQ(m_rearmed, 2);
}

}  // namespace
