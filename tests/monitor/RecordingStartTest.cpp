#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/CameraSession.h"
#include "monitor/Grid.h"
#include "monitor/MonitorControl.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "support/CaptureHarness.h"
#include "support/FakeCamera.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingCanvas.h"
#include "support/SlowDisk.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

constexpr int kFps = 25;
// Pictures a cell shows while a file is held: a camera whose thread waited for its file would
// show none.
constexpr int kShownWhileHeld = 50;
// Frames a file may lack against the pictures its camera gave since its first one (pictures the
// writer had no room for, a slot missed): a file begun only once made would lack the whole hold.
constexpr int kFramesLostAtMost = 10;

// The picture number each frame of a file shows.
std::vector<int> PictureNumbers(const std::string& file) {
    std::vector<int> numbers;
    for (const cv::Mat& frame : DecodeFrames(file)) {
        numbers.push_back(FakeCameraRig::FrameNumberOf(frame));
    }
    return numbers;
}

// The camera's first or resumed recording, asked for while the disk or the database is held:
// the cameras deliver every 40 ms, the files take 25 frames a second, so a file that begins
// where it was asked for has about a frame for every picture the camera gave since.
class RecordingStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_nCellWidth.store(160);
        g_nCellHeight.store(120);
        m_rig.frameInterval = 40ms;
        m_rig.numbered = true;
        m_run.Context().makeCamera = m_rig.Factory();
        m_run.Context().fps = kFps;
    }

    // One camera, recording into the run's day folder `dayFolder`; its cell.
    RecordingCanvas& AddCamera(const std::string& dayFolder) {
        m_control = std::make_shared<MonitorControl>(LocalTime(2013, 1, 5, 14, 22, 33), dayFolder);
        m_run.Context().control = m_control;
        RecordingCanvas& cell = m_run.Add(0, "Door", "unused.avi", {320, 240});
        g_sessions[0].m_strFile = dayFolder + "142233 #1.avi";
        return cell;
    }

    // Waits until the cell has shown `count` more pictures.
    static bool WaitForPictures(const RecordingCanvas& cell, int count) {
        const int from = cell.Paints();
        return QTest::qWaitFor([&] { return cell.Paints() >= from + count; }, 30000);
    }

    // Waits until the camera's recording is stopped and the window told so.
    bool WaitForStopped() {
        return QTest::qWaitFor(
            [&] {
                return m_control->StoppedRecordings() == 1 &&
                       m_run.Notices().LastStorage() == StorageNotice::kCannotRecord;
            },
            30000);
    }

    bool WaitForRows(size_t count) {
        return QTest::qWaitFor([&] { return m_run.Rows().size() == count; }, 30000);
    }

    // The file was asked for at least kShownWhileHeld pictures before the camera's picture
    // `released`, when it could be made: it begins with the picture of that moment and nothing
    // after it is missing.
    void ExpectBeginsWhereAskedFor(const std::string& file, int released) {
        const std::vector<int> numbers = PictureNumbers(file);
        ASSERT_FALSE(numbers.empty()) << file;
        EXPECT_LE(numbers.front() + kShownWhileHeld, released) << file;
        const int frames = static_cast<int>(numbers.size());
        // The pictures that came while the file was being made are in it where they belong:
        // its first second holds no picture longer than a missed slot would.
        int held = 1;
        int longest = 1;
        for (int i = 1; i < std::min(frames, kFps); ++i) {
            held = numbers[i] == numbers[i - 1] ? held + 1 : 1;
            longest = std::max(longest, held);
        }
        EXPECT_LE(longest, 2) << file << ": one picture held for " << longest << " frames";
        EXPECT_GE(frames + kFramesLostAtMost, numbers.back() - numbers.front())
            << file << ": " << frames << " frames for pictures " << numbers.front() << " to "
            << numbers.back();
        // Every second of it has its row, the seconds it was being made included.
        RecordStore::Session db = m_run.Records().Open(m_run.Folder() + "video.db");
        const auto rows = db.Db().OldestRecordings(10);
        ASSERT_TRUE(rows.has_value());
        for (const RecordRow& row : *rows) {
            if (row.filename != file) {
                continue;
            }
            const auto seconds = db.Db().Activity(row.id);
            ASSERT_TRUE(seconds.has_value()) << file;
            EXPECT_GE(static_cast<int>(seconds->size()) + 1, frames / kFps) << file;
            return;
        }
        ADD_FAILURE() << file << " has no row";
    }

    TempDir m_dir;
    FakeCameraRig m_rig;
    std::shared_ptr<MonitorControl> m_control;
    // Last, so it stops the thread before what the thread uses goes.
    CaptureHarness m_run{m_dir.Path()};
};

enum class Held { kFileCreation, kDatabase };

class FirstRecordingTest : public RecordingStartTest, public ::testing::WithParamInterface<Held> {};

// While the camera's first file cannot be made (its day folder and file wait on a stuck disk) or
// not entered (somebody holds the recordings database), the camera shows its live picture; once
// made, the file begins at the camera's open and its row is entered.
TEST_P(FirstRecordingTest, TheCameraShowsLiveWhileItsFileIsMadeAndTheFileBeginsAtItsOpen) {
    std::optional<SlowDisk> disk;
    std::string dayFolder = m_dir.Path() + "20130105/";
    std::string behind = dayFolder;
    if (GetParam() == Held::kFileCreation) {
        disk.emplace(0ms, 1LL << 30);
        if (!disk->Mounted()) {
            GTEST_SKIP() << "no slow disk: " << disk->Error();
        }
        dayFolder = disk->Root() + "/20130105/";
        behind = disk->Behind() + "20130105/";
    }
    RecordingCanvas& cell = AddCamera(dayFolder);
    const std::string file = dayFolder + "142233 #1.avi";
    int released = 0;
    if (disk) {
        ASSERT_TRUE(disk->Hold());
        m_run.Start();
        ASSERT_TRUE(disk->WaitForHeld("mkdir"));
        ASSERT_TRUE(WaitForPictures(cell, kShownWhileHeld));
        EXPECT_FALSE(PathExists(behind));
        EXPECT_TRUE(m_run.Rows().empty());
        EXPECT_EQ(m_control->CameraState(0), CameraRunState::kRecording);
        released = m_rig.grabs.load();
        ASSERT_TRUE(disk->Release());
    } else {
        // The database is taken once the camera is about to open, after the run's start used it.
        m_rig.HoldOpens();
        m_run.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig.OpensWaiting(1); }));
        RecordStore::Session db = m_run.Records().Open(m_run.Folder() + "video.db");
        m_rig.ReleaseOpens();
        ASSERT_TRUE(QTest::qWaitFor([&] { return PathExists(file); }));
        ASSERT_TRUE(WaitForPictures(cell, kShownWhileHeld));
        EXPECT_EQ(m_control->CameraState(0), CameraRunState::kRecording);
        released = m_rig.grabs.load();
    }
    ASSERT_TRUE(WaitForRows(1));
    ASSERT_TRUE(WaitForPictures(cell, kFps));
    m_run.Stop();

    EXPECT_EQ(m_run.Rows(), std::vector<std::string>{file});
    EXPECT_EQ(m_control->StoppedRecordings(), 0);
    ExpectBeginsWhereAskedFor(file, released);
}

INSTANTIATE_TEST_SUITE_P(Held, FirstRecordingTest,
                         ::testing::Values(Held::kFileCreation, Held::kDatabase),
                         [](const ::testing::TestParamInfo<Held>& info) {
                             return info.param == Held::kFileCreation ? "FileCreation" : "Database";
                         });

// A recording stopped by a full disk starts again in a new file once there is room; while that
// file waits on a stuck disk the camera shows its live picture, and the file begins where the
// recording was asked to go on.
TEST_F(RecordingStartTest, ARecordingResumedAfterAFullDiskIsMadeWhileTheCameraShowsLive) {
    SlowDisk disk(0ms, 1LL << 30);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no slow disk: " << disk.Error();
    }
    const std::string dayFolder = disk.Root() + "/20130105/";
    RecordingCanvas& cell = AddCamera(dayFolder);
    m_run.Start();
    ASSERT_TRUE(WaitForRows(1));
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(WaitForStopped());

    ASSERT_TRUE(disk.MakeRoom());
    ASSERT_TRUE(disk.Hold());
    m_control->RequestResume();
    ASSERT_TRUE(disk.WaitForHeld("create"));
    ASSERT_TRUE(WaitForPictures(cell, kShownWhileHeld));
    EXPECT_EQ(m_control->StoppedRecordings(), 1);
    EXPECT_FALSE(PathExists(disk.Behind() + "20130105/142233 #1 (2).avi"));
    const int released = m_rig.grabs.load();
    ASSERT_TRUE(disk.Release());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->StoppedRecordings() == 0; }, 30000));
    ASSERT_TRUE(WaitForRows(2));
    ASSERT_TRUE(WaitForPictures(cell, kFps));
    m_run.Stop();

    EXPECT_EQ(m_run.Notices().LastStorage(), StorageNotice::kRecordingResumed);
    EXPECT_EQ(m_run.Rows(), (std::vector<std::string>{dayFolder + "142233 #1.avi",
                                                      dayFolder + "142233 #1 (2).avi"}));
    ExpectBeginsWhereAskedFor(dayFolder + "142233 #1 (2).avi", released);
}

// A first file that cannot be made (the disk filled while its day folder waited) leaves the
// recording stopped, as a full disk does, and the live picture going on; once there is room the
// camera records into its day folder after all.
TEST_F(RecordingStartTest, AFirstFileThatCannotBeMadeStopsTheRecordingUntilThereIsRoom) {
    SlowDisk disk(0ms, 1LL << 30);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no slow disk: " << disk.Error();
    }
    const std::string dayFolder = disk.Root() + "/20130105/";
    RecordingCanvas& cell = AddCamera(dayFolder);
    ASSERT_TRUE(disk.Hold());
    m_run.Start();
    ASSERT_TRUE(disk.WaitForHeld("mkdir"));
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(disk.Release());
    ASSERT_TRUE(WaitForStopped());
    ASSERT_TRUE(WaitForPictures(cell, kFps));
    EXPECT_FALSE(PathExists(disk.Behind() + "20130105"));
    EXPECT_TRUE(m_run.Rows().empty());

    ASSERT_TRUE(disk.MakeRoom());
    m_control->RequestResume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->StoppedRecordings() == 0; }, 30000));
    ASSERT_TRUE(WaitForPictures(cell, kFps));
    m_run.Stop();

    EXPECT_FALSE(DecodeFrames(disk.Behind() + "20130105/142233 #1.avi").empty());
    EXPECT_EQ(m_run.Rows(), std::vector<std::string>{dayFolder + "142233 #1.avi"});
}

enum class NewDay { kRotationNotPrepared, kCameraOpenedAfterTheBoundary };

class NewDayFolderTest : public RecordingStartTest, public ::testing::WithParamInterface<NewDay> {};

// A segment that begins on a new day records into a new day folder, made by whoever makes the
// camera's file: for a segment nobody prepared (it began off its schedule) and for a camera that
// opens only after the boundary.
TEST_P(NewDayFolderTest, TheNewDaysFolderIsMadeForTheFileThatGoesIntoIt) {
    const std::string firstDay = m_dir.Path() + "20130105/";
    const std::string nextDay = m_dir.Path() + "20130106/";
    const platform::WallTime midnight = LocalTime(2013, 1, 6, 0, 0, 2);
    RecordingCanvas& cell = AddCamera(firstDay);
    if (GetParam() == NewDay::kRotationNotPrepared) {
        m_run.Start();
        ASSERT_TRUE(WaitForRows(1));
        m_control->Rotate(midnight, nextDay);
    } else {
        m_rig.HoldOpens();
        m_run.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig.OpensWaiting(1); }));
        m_control->Rotate(midnight, nextDay);
        m_rig.ReleaseOpens();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return PathExists(nextDay + "000002 #1.avi"); }, 30000));
    ASSERT_TRUE(WaitForPictures(cell, kFps));
    m_run.Stop();

    EXPECT_FALSE(DecodeFrames(nextDay + "000002 #1.avi").empty());
    // The camera that opened late never recorded in the first day.
    std::vector<std::string> rows = {nextDay + "000002 #1.avi"};
    if (GetParam() == NewDay::kRotationNotPrepared) {
        rows.insert(rows.begin(), firstDay + "142233 #1.avi");
    }
    EXPECT_EQ(m_run.Rows(), rows);
}

INSTANTIATE_TEST_SUITE_P(Segments, NewDayFolderTest,
                         ::testing::Values(NewDay::kRotationNotPrepared,
                                           NewDay::kCameraOpenedAfterTheBoundary),
                         [](const ::testing::TestParamInfo<NewDay>& info) {
                             return info.param == NewDay::kRotationNotPrepared
                                        ? "RotationNotPrepared"
                                        : "CameraOpenedAfterTheBoundary";
                         });

}  // namespace
