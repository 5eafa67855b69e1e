#include <gtest/gtest.h>

#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>

#include <opencv2/imgcodecs.hpp>

#include "monitor/CameraSession.h"
#include "monitor/CaptureThread.h"
#include "monitor/Grid.h"
#include "monitor/MonitorControl.h"
#include "monitor/PhotoWriter.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "support/CaptureHarness.h"
#include "support/FakeCamera.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingCanvas.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Monitoring left alone: segments that end, cameras that are not there yet, disks that fill.
// Camera 0 sets the pace of the fake clocks: each of its frames is 40 ms later.
class UnattendedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_nCellWidth.store(160);
        g_nCellHeight.store(120);
        m_rig.onGrab = [this](int device) {
            if (device == 0 && m_paced.load()) {
                m_clocks.Advance(40ms);
            }
        };
        CaptureContext& context = m_run.Context();
        context.makeCamera = m_rig.Factory();
        context.recovery.firstPause = 50ms;
        context.recovery.longestPause = 200ms;
        context.control = m_control;
    }

    RecordingCanvas& Add(int device, const std::string& name) {
        return m_run.Add(device, name, "rec #" + std::to_string(device + 1) + ".avi");
    }

    bool WaitForSteady(double seconds) {
        return QTest::qWaitFor([&] { return m_clocks.SteadySeconds() >= seconds; }, 30000);
    }

    // Holds the clock still until every camera's thread has taken its first picture, where its
    // file starts: the pacing camera runs the clock far faster than real time, and a busy
    // machine could otherwise leave another camera's file starting seconds late.
    double StartPacedOnceEveryCellShows(std::initializer_list<RecordingCanvas*> cells) {
        m_paced = false;
        m_run.Start();
        const bool shown = QTest::qWaitFor(
            [&] {
                return std::all_of(cells.begin(), cells.end(),
                                   [](RecordingCanvas* c) { return c->Paints() > 0; });
            },
            20000);
        EXPECT_TRUE(shown);
        const double started = m_clocks.SteadySeconds();
        m_paced = true;
        return started;
    }

    std::atomic<bool> m_paced{true};
    TempDir m_dir;
    std::string m_save = m_dir.Path();
    ScopedFakeClocks m_clocks{LocalTime(2013, 1, 5, 14, 22, 33)};
    std::shared_ptr<MonitorControl> m_control =
        std::make_shared<MonitorControl>(LocalTime(2013, 1, 5, 14, 22, 33), m_save);
    FakeCameraRig m_rig;
    // Last, so it stops the thread before what the thread uses goes.
    CaptureHarness m_run{m_save};
};

TEST_F(UnattendedTest, ASegmentEndGoesOnInNewFilesWithoutReopeningAnyCameraOrAGap) {
    RecordingCanvas& door = Add(0, "Door");
    RecordingCanvas& yard = Add(2, "Yard");
    // Half real speed rather than ten times it, so the other camera keeps up on a busy machine.
    m_rig.frameInterval = 20ms;
    const double started = StartPacedOnceEveryCellShows({&door, &yard});
    ASSERT_TRUE(WaitForSteady(started + 4.0));
    // The next segment begins after midnight in the next day's folder.
    const std::string day = m_save + "20130106/";
    ASSERT_TRUE(TempDir::MakeFolder(day));
    m_clocks.SetWall(LocalTime(2013, 1, 6, 0, 0, 2));
    m_control->Rotate(LocalTime(2013, 1, 6, 0, 0, 2), day);
    ASSERT_TRUE(WaitForSteady(m_clocks.SteadySeconds() + 4.0));
    m_run.Stop();
    const double recorded = m_clocks.SteadySeconds() - started;

    // Nobody closed or opened a camera: the cameras went on, only the files changed.
    EXPECT_EQ(m_rig.opens.load(), 2);
    EXPECT_EQ(m_rig.closes.load(), 0);
    for (const int n : {1, 3}) {
        const std::string first = m_save + "rec #" + std::to_string(n) + ".avi";
        const std::string next = day + "000002 #" + std::to_string(n) + ".avi";
        const size_t a = DecodeFrames(first).size();
        const size_t b = DecodeFrames(next).size();
        EXPECT_NEAR(static_cast<double>(a), 4.0 * 8, 3.0) << first;
        // Together the two files cover the whole time, to the frame: no gap at the boundary.
        EXPECT_NEAR(static_cast<double>(a + b), recorded * 8, 2.0) << next;
    }
    EXPECT_EQ(Sorted(m_run.Rows()), Sorted({m_save + "rec #1.avi", m_save + "rec #3.avi",
                                            day + "000002 #1.avi", day + "000002 #3.avi"}));
}

TEST_F(UnattendedTest,
       TheNextSegmentsFilesAndRowsAreReadyBeforeItsBoundaryAndGoOnFromTheOldFilesLastPicture) {
    m_rig.numbered = true;
    Add(0, "Door");
    Add(2, "Yard");
    m_run.Start();
    ASSERT_TRUE(WaitForSteady(5.0 + 4.0));
    const platform::WallTime next = LocalTime(2013, 1, 5, 15, 22, 33);
    const std::vector<std::string> files = {m_save + "152233 #1.avi", m_save + "152233 #3.avi"};
    m_control->Announce(next, m_save);
    m_clocks.SetWall(next - 5s);
    // Made ready while the old files still record: files and rows are there before the boundary.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_run.Rows().size() == 4u; }));
    for (const std::string& file : files) {
        EXPECT_TRUE(PathExists(file)) << file;
    }
    m_clocks.SetWall(next);
    m_control->Rotate(next, m_save);
    ASSERT_TRUE(WaitForSteady(m_clocks.SteadySeconds() + 4.0));
    m_run.Stop();
    for (const int n : {1, 3}) {
        const std::vector<cv::Mat> a = DecodeFrames(m_save + "rec #" + std::to_string(n) + ".avi");
        const std::vector<cv::Mat> b = DecodeFrames(files[n == 1 ? 0 : 1]);
        ASSERT_FALSE(a.empty() || b.empty()) << n;
        // The new file begins with the old file's last picture: they join. (The fake clock runs
        // with the camera's reader, ahead of the camera's own thread, so how many frames the
        // file holds is left to the slow-disk test, which measures in real time.)
        EXPECT_EQ(FakeCameraRig::FrameNumberOf(b.front()), FakeCameraRig::FrameNumberOf(a.back()))
            << n;
    }
    EXPECT_EQ(Sorted(m_run.Rows()),
              Sorted({m_save + "rec #1.avi", m_save + "rec #3.avi", files[0], files[1]}));
}

// A file made ready for a segment that then does not begin as scheduled goes again, file and row:
// the clock was found off the schedule and the segment began at another moment, or the run
// stopped first.
TEST_F(UnattendedTest, AFileMadeReadyForASegmentThatDoesNotBeginAsScheduledGoesAgain) {
    Add(0, "Door");
    m_run.Start();
    ASSERT_TRUE(WaitForSteady(5.0 + 2.0));
    const auto makeReady = [&](platform::WallTime next, const std::string& file) {
        m_control->Announce(next, m_save);
        m_clocks.SetWall(next - 5s);
        return QTest::qWaitFor([&] {
            const std::vector<std::string> rows = m_run.Rows();
            return PathExists(file) && std::count(rows.begin(), rows.end(), file) == 1;
        });
    };
    ASSERT_TRUE(makeReady(LocalTime(2013, 1, 5, 15, 22, 33), m_save + "152233 #1.avi"));
    const platform::WallTime elsewhere = LocalTime(2013, 1, 5, 15, 40, 0);
    m_clocks.SetWall(elsewhere);
    m_control->Rotate(elsewhere, m_save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PathExists(m_save + "152233 #1.avi"); }));

    ASSERT_TRUE(makeReady(LocalTime(2013, 1, 5, 16, 40, 0), m_save + "164000 #1.avi"));
    m_run.Stop();
    EXPECT_FALSE(PathExists(m_save + "164000 #1.avi"));
    EXPECT_FALSE(DecodeFrames(m_save + "154000 #1.avi").empty());
    EXPECT_EQ(m_run.Rows(),
              (std::vector<std::string>{m_save + "rec #1.avi", m_save + "154000 #1.avi"}));
    EXPECT_EQ(m_run.Records().RecordingCount(), 0u);
}

TEST_F(UnattendedTest, EveryRecordingOfEverySegmentGetsItsSecondsOfActivity) {
    Add(0, "Door");
    m_run.Start();
    ASSERT_TRUE(WaitForSteady(5.0 + 4.0));
    m_control->Rotate(LocalTime(2013, 1, 5, 15, 0, 0), m_save);
    ASSERT_TRUE(WaitForSteady(m_clocks.SteadySeconds() + 3.0));
    m_run.Stop();
    RecordStore::Session db = m_run.Records().Open(m_save + "video.db");
    const auto rows = db.Db().OldestRecordings(10);
    ASSERT_TRUE(rows && rows->size() == 2u);
    for (const RecordRow& row : *rows) {
        const auto seconds = db.Db().Activity(row.id);
        ASSERT_TRUE(seconds.has_value()) << row.filename;
        // A still camera: seconds from the file's start, each with no change and no face.
        EXPECT_GE(seconds->size(), 2u) << row.filename;
        for (size_t i = 0; i < seconds->size(); ++i) {
            EXPECT_EQ((*seconds)[i].second, static_cast<int64_t>(i)) << row.filename;
            EXPECT_LT((*seconds)[i].motion, 1.0) << row.filename;
            EXPECT_EQ((*seconds)[i].faces, 0) << row.filename;
        }
    }
}

TEST_F(UnattendedTest, ARotationOntoAnExistingNameNeverOverwritesIt) {
    // The repeated hour of a clock set back: the new segment's name is taken already.
    WriteFileText(m_save + "142233 #1.avi", "an earlier recording");
    Add(0, "Door");
    m_run.Start();
    ASSERT_TRUE(WaitForSteady(5.0 + 2.0));
    m_control->Rotate(LocalTime(2013, 1, 5, 14, 22, 33), m_save);
    ASSERT_TRUE(WaitForSteady(m_clocks.SteadySeconds() + 2.0));
    m_run.Stop();
    EXPECT_EQ(ReadFileText(m_save + "142233 #1.avi"), "an earlier recording");
    EXPECT_FALSE(DecodeFrames(m_save + "142233 #1 (2).avi").empty());
}

TEST_F(UnattendedTest, ACameraThatFailsToOpenIsToldOnceWithoutHoldingUpTheOthersAndJoinsLater) {
    m_rig.refusing = {2};
    Add(0, "Door");
    RecordingCanvas& yard = Add(2, "Yard");
    m_run.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_run.Boxes().empty(); }));
    EXPECT_EQ(m_run.Boxes(), std::vector<std::string>{"摄像头打开失败：Yard"});
    // The box answers nothing and holds up nothing: the other camera records meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig.grabs.load() > 50; }));
    EXPECT_EQ(FilesIn(m_save, "*.avi"), std::vector<std::string>{"rec #1.avi"});
    EXPECT_EQ(yard.Paints(), 0);

    m_rig.SetRefusing({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return yard.Paints() > 5; }));
    m_run.Stop();
    EXPECT_EQ(m_run.Boxes().size(), 1u);
    EXPECT_FALSE(DecodeFrames(m_save + "rec #3.avi").empty());
    EXPECT_EQ(Sorted(m_run.Rows()), Sorted({m_save + "rec #1.avi", m_save + "rec #3.avi"}));
    EXPECT_EQ(g_sessions[1].m_bOpened, 1);
}

TEST_F(UnattendedTest, ARecordingStoppedByAFullDiskGoesOnInANewFileOnceThereIsRoom) {
    ScopedMount disk(ScopedMount::Kind::kTmpfs, 3);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no tmpfs: " << disk.Error();
    }
    const std::string filler = disk.Root() + "/other data";
    WriteBytes(filler, 1);
    // Noise does not compress: the disk fills within moments.
    m_rig.size = cv::Size(640, 480);
    m_rig.noise = true;
    RecordingCanvas& cell = Add(0, "Door");
    g_sessions[0].m_strFile = disk.Root() + "/rec #1.avi";
    m_run.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->StoppedRecordings() == 1; }, 60000));
    EXPECT_GE(m_run.Notices().StorageCount(), 1);
    // Stopped it stays, however long, until asked once there is room.
    const int paints = cell.Paints();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell.Paints() > paints + 20; }));
    EXPECT_FALSE(PathExists(disk.Root() + "/rec #1 (2).avi"));

    m_rig.noise = false;
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    m_control->RequestResume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->StoppedRecordings() == 0; }));
    const int resumed = cell.Paints();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell.Paints() > resumed + 20; }));
    m_run.Stop();
    EXPECT_FALSE(DecodeFrames(disk.Root() + "/rec #1 (2).avi").empty());
    EXPECT_FALSE(DecodeFrames(disk.Root() + "/rec #1.avi").empty());
    EXPECT_EQ(m_run.Rows(), (std::vector<std::string>{disk.Root() + "/rec #1.avi",
                                                      disk.Root() + "/rec #1 (2).avi"}));
}

TEST(PhotoWriter, ARequestsPhotosAreWrittenThenReportedNeverOverwritingOneAnother) {
    TempDir dir;
    NoticeCounter notices;
    const cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(10, 200, 30));
    {
        PhotoWriter photos(&notices);
        EXPECT_TRUE(photos.Queue(dir.File("[20130105142233]#1.jpg"), picture, 7));
        EXPECT_TRUE(photos.Queue(dir.File("[20130105142233]#1.jpg"), picture, 7));
        EXPECT_TRUE(photos.Queue(dir.File("[20130105142233]#2.jpg"), picture, 7));
        photos.Report(7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return notices.PhotoReports() == 1; }));
    }
    EXPECT_EQ(notices.LastPhotoCount(), 3);
    EXPECT_EQ(FilesIn(dir.Path(), "*.jpg"),
              (std::vector<std::string>{"[20130105142233]#1 (2).jpg", "[20130105142233]#1.jpg",
                                        "[20130105142233]#2.jpg"}));
    EXPECT_EQ(cv::imread(dir.File("[20130105142233]#2.jpg")).size(), picture.size());
}

TEST(PhotoWriter, AFullQueueDropsPhotosInsteadOfWaiting) {
    TempDir dir;
    const cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(10, 200, 30));
    PhotoWriter photos(nullptr, 1);
    int queued = 0;
    for (int i = 0; i < 50; ++i) {
        queued += photos.Queue(dir.File("p" + std::to_string(i) + ".jpg"), picture, 1) ? 1 : 0;
    }
    EXPECT_LT(queued, 50);
    EXPECT_GE(queued, 1);
}

}  // namespace
