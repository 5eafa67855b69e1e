#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <QTest>

#include <sys/stat.h>

#include <QDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "monitor/CameraSession.h"
#include "monitor/CaptureThread.h"
#include "monitor/Grid.h"
#include "monitor/TimeLabel.h"
#include "platform/MessageBox.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "support/CameraTestFiles.h"
#include "support/CaptureHarness.h"
#include "support/FakeCamera.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingCanvas.h"
#include "support/ScopedMount.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

// Pixels of the time label: strongly red where the fake cameras have no red.
int RedPixels(const cv::Mat& frame, const cv::Rect& area) {
    int red = 0;
    const cv::Mat part = frame(area & cv::Rect(0, 0, frame.cols, frame.rows));
    for (int y = 0; y < part.rows; ++y) {
        for (int x = 0; x < part.cols; ++x) {
            const cv::Vec3b p = part.at<cv::Vec3b>(y, x);
            red += (p[2] > 150 && p[1] < 100 && p[0] < 100) ? 1 : 0;
        }
    }
    return red;
}

class CaptureThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_nCellWidth.store(160);
        g_nCellHeight.store(120);
        // Camera 0 sets the pace: each of its frames is 40 ms later.
        m_rig.onGrab = [this](int device) {
            if (device == m_pacer) {
                m_clocks.Advance(40ms);
            }
        };
        m_run.Context().makeCamera = m_rig.Factory();
    }

    void Add(int device, const std::string& name) {
        m_run.Add(device, name, "rec #" + std::to_string(device + 1) + ".avi");
    }
    void Start() { m_run.Start(); }
    void Stop() { m_run.Stop(); }
    RecordingCanvas& Cell(size_t i) { return m_run.Cell(i); }

    bool WaitForGrabs(int count) {
        return QTest::qWaitFor([&] { return m_rig.grabs.load() >= count; }, 20000);
    }

    TempDir m_dir;
    std::string m_save = m_dir.Path();
    ScopedFakeClocks m_clocks{LocalTime(2013, 1, 5, 14, 22, 33)};
    FakeCameraRig m_rig;
    std::atomic<int> m_pacer{0};
    // Last, so it stops the thread before the cameras' rig goes.
    CaptureHarness m_run{m_save};
};

TEST_F(CaptureThreadTest, EveryOpenedCameraIsShownLabelledAndRecordedInRealTime) {
    Add(0, "Door");
    Add(2, "Yard");
    // Half real speed rather than ten times it, and the clock stands still until both cameras'
    // threads have taken a picture, where their files start: a busy machine must not leave
    // either camera seconds of the fake clock behind the pacing one.
    m_rig.frameInterval = 20ms;
    m_pacer = -1;
    Start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Cell(0).Paints() > 0 && Cell(1).Paints() > 0; }, 20000));
    const double started = m_clocks.SteadySeconds();
    m_pacer = 0;
    // Ten seconds of the fake clock: 250 frames of the pacing camera.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clocks.SteadySeconds() >= started + 10.0; }, 30000));
    Stop();
    const double seconds = m_clocks.SteadySeconds() - started;

    ASSERT_EQ(FilesIn(m_save), (std::vector<std::string>{"rec #1.avi", "rec #3.avi", "video.db"}));
    // Each camera enters its recording as it opens, side by side with the other.
    std::vector<std::string> rows = m_run.Rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{m_save + "rec #1.avi", m_save + "rec #3.avi"}));
    const TimeLabel label;
    const cv::Point origin = label.OriginFor(m_rig.size);
    for (const char* file : {"rec #1.avi", "rec #3.avi"}) {
        const std::vector<cv::Mat> frames = DecodeFrames(m_save + file);
        // A file's timeline follows the clock at 8 frames a second.
        EXPECT_NEAR(static_cast<double>(frames.size()), seconds * 8, 2.0) << file;
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().size(), m_rig.size);
        // The label sits in the bottom-right corner, and nowhere else.
        const cv::Rect labelArea(origin.x, origin.y - 14, m_rig.size.width - origin.x, 16);
        EXPECT_GT(RedPixels(frames.back(), labelArea), 40) << file;
        EXPECT_EQ(RedPixels(frames.back(), cv::Rect(0, 0, m_rig.size.width, origin.y - 20)), 0);
    }
    // The cells were drawn, stretched to the cell size.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_GT(Cell(i).Paints(), 10);
        EXPECT_EQ(Cell(i).Picture().size(), QSize(160, 120));
    }
    EXPECT_TRUE(m_run.Boxes().empty());
    EXPECT_EQ(g_sessions[0].m_nWidth, 320);
    EXPECT_EQ(g_sessions[0].m_bOpened, 1);
    // The cameras stay open until the window's handler releases them.
    EXPECT_EQ(m_rig.closes.load(), 0);
}

TEST_F(CaptureThreadTest, ACameraThatFailsToOpenIsReportedAndTheOthersRun) {
    m_rig.refusing = {1};
    Add(0, "Door");
    Add(1, "Broken");
    Start();
    ASSERT_TRUE(WaitForGrabs(20));
    Stop();
    EXPECT_EQ(m_run.Boxes(), std::vector<std::string>{"摄像头打开失败：Broken"});
    EXPECT_EQ(g_sessions[1].m_bOpened, 0);
    EXPECT_EQ(FilesIn(m_save), (std::vector<std::string>{"rec #1.avi", "video.db"}));
    EXPECT_EQ(Cell(1).Paints(), 0);
}

TEST_F(CaptureThreadTest, NoLabelUnlessTheSettingIsOne) {
    WriteIniInt(g_settings.m_strIniPath, "main", "tmlabel", 2);
    Add(0, "Door");
    Start();
    ASSERT_TRUE(WaitForGrabs(40));
    Stop();
    const std::vector<cv::Mat> frames = DecodeFrames(m_save + "rec #1.avi");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(RedPixels(frames.back(), cv::Rect(0, 0, 320, 240)), 0);
}

TEST_F(CaptureThreadTest, AStopWhileCamerasOpenEndsAndDropsPhotos) {
    Add(0, "Door");
    Add(1, "Yard");
    m_rig.HoldOpens();
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig.OpensWaiting(1); }));
    g_nCaptureCommand.store(kCapturePhoto);
    g_nCaptureCommand.store(kCaptureStop);
    m_rig.ReleaseOpens();
    ASSERT_TRUE(m_run.WaitEnded());
    EXPECT_EQ(m_rig.opens.load(), 2);
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);
    for (const std::string& name : FilesIn(m_save)) {
        EXPECT_EQ(name.find(".jpg"), std::string::npos) << name;
    }
}

TEST_F(CaptureThreadTest, APhotoRequestMadeWhileTheCameraOpensIsNotServedByIt) {
    Add(0, "Door");
    m_rig.HoldOpens();
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig.OpensWaiting(1); }));
    g_nCaptureCommand.store(kCapturePhoto);
    // Taken by the thread while the camera was still opening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_nCaptureCommand.load() == kCaptureRun; }));
    m_rig.ReleaseOpens();
    ASSERT_TRUE(WaitForGrabs(10));
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureRun);
    Stop();
    EXPECT_EQ(FilesIn(m_save), (std::vector<std::string>{"rec #1.avi", "video.db"}));
}

TEST_F(CaptureThreadTest, TwoPhotoRequestsGiveOneSetNamedByThePassAndDevice) {
    m_rig.silent = {3};
    Add(0, "Door");
    Add(2, "Yard");
    Add(3, "Dark");
    // Photos are taken with the pace held, so both requests fall before one pass.
    m_rig.HoldOpens();
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig.OpensWaiting(1); }));
    m_rig.ReleaseOpens();
    ASSERT_TRUE(WaitForGrabs(10));
    // On a busy machine grabs alone say little: a camera's own thread may not have taken a
    // picture yet. Its cell being painted says it has.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Cell(0).Paints() > 0 && Cell(1).Paints() > 0; }, 20000));
    m_pacer = -1;  // the wall clock stands still from here
    g_nCaptureCommand.store(kCapturePhoto);
    g_nCaptureCommand.store(kCapturePhoto);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_nCaptureCommand.load() == kCaptureRun; }));
    const int door = Cell(0).Paints();
    const int yard = Cell(1).Paints();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Cell(0).Paints() > door + 1 && Cell(1).Paints() > yard + 1; }, 20000));
    Stop();
    const std::string stamp = platform::FormatLocalTime(platform::WallClockNow(), "%Y%m%d%H%M%S");
    std::vector<std::string> photos;
    for (const std::string& name : FilesIn(m_save)) {
        if (name.find(".jpg") != std::string::npos) {
            photos.push_back(name);
        }
    }
    // One per camera whose frame came in that pass: the silent camera has none.
    EXPECT_EQ(photos, (std::vector<std::string>{"[" + stamp + "]#1.jpg", "[" + stamp + "]#3.jpg"}));
    ASSERT_FALSE(photos.empty());
    const cv::Mat photo = cv::imread(m_save + photos[0]);
    ASSERT_FALSE(photo.empty());
    EXPECT_EQ(photo.size(), m_rig.size);
}

TEST_F(CaptureThreadTest, AStopRightAfterAPhotoRequestWasTakenKeepsThePhotosAndEnds) {
    // Once armed, a grab asks for photos; the next grab, once the request was taken, asks to
    // stop: the frame of that grab is the photo.
    std::atomic<int> stage{0};
    m_rig.onGrab = [&](int) {
        if (stage.load() == 1) {
            g_nCaptureCommand.store(kCapturePhoto);
            stage.store(2);
        } else if (stage.load() == 2) {
            for (int i = 0; i < 2500 && g_nCaptureCommand.load() == kCapturePhoto; ++i) {
                std::this_thread::sleep_for(2ms);
            }
            g_nCaptureCommand.store(kCaptureStop);
            stage.store(3);
        }
    };
    Add(0, "Door");
    Start();
    ASSERT_TRUE(WaitForGrabs(5));
    // The camera's own thread has taken a picture: a camera delivering nothing yet owes no photo.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0).Paints() > 0; }, 20000));
    stage.store(1);
    ASSERT_TRUE(m_run.WaitEnded());
    EXPECT_EQ(stage.load(), 3);
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);
    int photos = 0;
    for (const std::string& name : FilesIn(m_save)) {
        photos += name.find(".jpg") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(photos, 1);
}

TEST_F(CaptureThreadTest, AnUnwritableSaveFolderStillShowsEveryPicture) {
    Add(0, "Door");
    g_sessions[0].m_strFile = m_dir.File("no such folder/rec #1.avi");
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0).Paints() > 10; }, 20000));
    g_nCaptureCommand.store(kCapturePhoto);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_nCaptureCommand.load() == kCaptureRun; }));
    Stop();
    EXPECT_GT(Cell(0).Paints(), 10);
    EXPECT_GE(m_run.Notices().StorageCount(), 1);
    EXPECT_TRUE(m_run.Rows().empty());
}

TEST_F(CaptureThreadTest, ADiskThatFillsWhileRecordingIsToldAndTheLivePictureGoesOn) {
    ScopedMount disk(ScopedMount::Kind::kTmpfs, 1);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no tmpfs: " << disk.Error();
    }
    // Noise does not compress: a megabyte fills within a few seconds of recording.
    m_rig.size = cv::Size(640, 480);
    m_rig.noise = true;
    Add(0, "Door");
    g_sessions[0].m_strFile = disk.Root() + "/rec #1.avi";
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_run.Notices().StorageCount() >= 1; }, 60000));
    const int paints = Cell(0).Paints();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0).Paints() > paints + 20; }));
    Stop();
    EXPECT_FALSE(DecodeFrames(disk.Root() + "/rec #1.avi").empty());
}

TEST_F(CaptureThreadTest, NoCameraAtAllStillRunsUntilStopped) {
    m_rig.refusing = {0};
    Add(0, "Door");
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_run.Boxes().size() == 1; }));
    EXPECT_EQ(m_run.Window().Count(WM_CAPTURE_ENDED), 0);
    Stop();
}

}  // namespace
