#include <gtest/gtest.h>

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "monitor/Grid.h"
#include "monitor/MonitorControl.h"
#include "monitor/Reclaim.h"
#include "recordings/RecordDb.h"
#include "support/CaptureHarness.h"
#include "support/FakeCamera.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingCanvas.h"
#include "support/SlowDisk.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The longest a camera's picture or file may stand still: the cameras deliver every 40 ms and
// the files take 25 frames a second, so a picture held longer than five frames is a stall.
constexpr auto kLongestGap = 200ms;
constexpr int kFps = 25;

// The longest time between two paints of a cell from `from` to `to`.
SteadyClock::duration LongestPaintGap(const RecordingCanvas& cell, SteadyClock::time_point from,
                                      SteadyClock::time_point to) {
    const auto times = cell.PaintTimes();
    SteadyClock::duration longest{};
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] >= from && times[i - 1] <= to) {
            longest = std::max(longest, times[i] - std::max(times[i - 1], from));
        }
    }
    return longest;
}

// The longest run of frames showing one camera frame, over the files one after the other.
int LongestHeldPicture(const std::vector<std::string>& files) {
    int longest = 0;
    int run = 0;
    int last = -1;
    for (const std::string& file : files) {
        for (const cv::Mat& frame : DecodeFrames(file)) {
            const int number = FakeCameraRig::FrameNumberOf(frame);
            run = number == last ? run + 1 : 1;
            last = number;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

bool MakeSparseFile(const std::string& path, off_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool made = fd >= 0 && ::ftruncate(fd, bytes) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return made;
}

}  // namespace

// A slow disk takes seconds to remove a 2 GB recording and a few hundred milliseconds for every
// file it removes (SQLite's journal at each commit among them). While the oldest recording is
// reclaimed there, and the segment turns meanwhile, every camera's cell and file keep their
// rate: the removal, the database and the new files never stand in a camera's way.
TEST(SlowDiskTest, EveryCameraKeepsItsRateWhileA2GBRecordingIsReclaimedAndTheSegmentTurns) {
    SlowDisk disk(300ms, 1LL << 30);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no slow disk: " << disk.Error();
    }
    const std::string save = disk.Root() + "/";
    // The oldest recording, sparse, made behind the slow disk's back: its removal frees 2 GB.
    ASSERT_EQ(::mkdir((disk.Behind() + "20130104").c_str(), 0755), 0);
    ASSERT_TRUE(MakeSparseFile(disk.Behind() + "20130104/100000 #1.avi", 2LL << 30));
    const std::string oldest = save + "20130104/100000 #1.avi";

    const platform::WallTime start = LocalTime(2013, 1, 5, 14, 22, 33);
    ScopedFakeWall wall(start);
    g_nCellWidth.store(160);
    g_nCellHeight.store(120);
    FakeCameraRig rig;
    rig.frameInterval = 40ms;
    rig.numbered = true;
    auto control = std::make_shared<MonitorControl>(start, save);
    CaptureHarness run{save};
    run.Context().makeCamera = rig.Factory();
    run.Context().control = control;
    run.Context().fps = kFps;
    {
        RecordStore::Session db = run.Records().Open(save + "video.db");
        ASSERT_TRUE(db.Db().InsertRecording(oldest).has_value());
    }
    std::vector<RecordingCanvas*> cells = {&run.Add(0, "Door", "142233 #1.avi"),
                                           &run.Add(2, "Yard", "142233 #3.avi")};
    run.Start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cells[0]->Paints() > 25 && cells[1]->Paints() > 25; }, 30000));

    // The window tells the next segment ahead; its files are made ready before the boundary.
    const platform::WallTime next = start + 1h;
    control->Announce(next, save);
    wall.Set(next - 5s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Rows().size() == 5u; }, 30000));

    const SteadyClock::time_point from = SteadyClock::now();
    std::atomic<int> outcome{-1};
    std::jthread reclaim([&] {
        ReclaimContext context;
        context.records = &run.Records();
        context.recordDbPath = save + "video.db";
        outcome.store(static_cast<int>(ReclaimOldestRecording(context)));
    });
    // The segment turns while the file is being removed.
    QTest::qWait(500);
    EXPECT_EQ(outcome.load(), -1) << "the removal was over before the segment turned";
    wall.Set(next);
    control->Rotate(next, save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.load() != -1; }, 60000));
    const SteadyClock::time_point to = SteadyClock::now();
    QTest::qWait(500);
    run.Stop();

    EXPECT_EQ(outcome.load(), static_cast<int>(ReclaimOutcome::kDeleted));
    EXPECT_FALSE(PathExists(disk.Behind() + "20130104/100000 #1.avi"));
    std::vector<std::string> rows = run.Rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{save + "142233 #1.avi", save + "142233 #3.avi",
                                              save + "152233 #1.avi", save + "152233 #3.avi"}));
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto gap = LongestPaintGap(*cells[i], from, to);
        EXPECT_LE(gap, kLongestGap)
            << "cell " << i << ": "
            << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()
            << " ms without a new picture";
    }
    for (const int n : {1, 3}) {
        const std::string name = " #" + std::to_string(n) + ".avi";
        const int held = LongestHeldPicture({save + "142233" + name, save + "152233" + name});
        EXPECT_LE(held * 1000 / kFps, kLongestGap.count())
            << "camera #" << n << ": one picture held for " << held << " frames";
    }
}
