#include <gtest/gtest.h>

#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/CameraSession.h"
#include "monitor/Grid.h"
#include "monitor/MonitorRun.h"
#include "platform/Sound.h"
#include "platform/WindowMessage.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "support/CaptureHarness.h"
#include "support/FakeCamera.h"
#include "support/HeldDatabase.h"
#include "support/RecordingCanvas.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// The day folder's name of a time, with its '/'.
std::string DayOf(platform::WallTime time) {
    return platform::FormatLocalTime(time, "%Y%m%d") + "/";
}

// Stands in for the window: the capture thread's end message runs the run's Finish, as the
// window's handler does.
class EndHandler : public QObject {
  public:
    explicit EndHandler(MonitorRun& run) : m_run(run) {}
    intptr_t OnWindowMessage(const platform::WindowMessage& msg) {
        if (msg.id == WM_CAPTURE_ENDED) {
            m_run.Finish();
        }
        return 0;
    }
    bool event(QEvent* e) override {
        return platform::DispatchWindowMessage(
                   e,
                   [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); }) ||
               QObject::event(e);
    }

  private:
    MonitorRun& m_run;
};

// One run over fake cameras and cells without a window, with what it told in order.
class MonitorRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_settings.m_strIniPath = m_dir.File("Warden.ini");
        g_settings.m_nFaceDetect = 0;
        g_settings.m_nSegmentHours = 1;
        g_nCellWidth.store(160);
        g_nCellHeight.store(120);
        m_run.SetCameraFactory(m_rig.Factory());
        m_run.SetEndReport([this](std::stop_token stop) {
            platform::SendWindowMessage(&m_end, WM_CAPTURE_ENDED, 0, 0, stop);
        });
        m_run.SetShutterSound([this] { return m_dir.File("no such sound.wav"); });
        QObject::connect(&m_run, &MonitorRun::started, &m_run,
                         [this](int n) { Note("started " + std::to_string(n)); });
        QObject::connect(&m_run, &MonitorRun::segmentRotated, &m_run,
                         [this](const QString&) { Note("rotated"); });
        QObject::connect(&m_run, &MonitorRun::finished, &m_run,
                         [this](bool next) { Note(next ? "finished, next due" : "finished"); });
        // Queued to this thread, as the window hears it.
        QObject::connect(&m_run, &RunNotices::photosSaved, &m_run, [this](int count) {
            Note("photos " + std::to_string(count));
            m_photosReported += count;
        });
    }

    void TearDown() override {
        if (m_run.IsMonitoring()) {
            m_run.Stop("the test");
            WaitFinished();
        }
        g_sessions.clear();
        g_settings = m_settings;
        g_nCaptureCommand.store(kCaptureStop);
    }

    RunSetup Setup(int cameras) {
        RunSetup setup;
        for (int i = 0; i < cameras; ++i) {
            setup.cameras.push_back({i, 320, 240, "cam" + std::to_string(i)});
            m_cells.push_back(std::make_unique<RecordingCanvas>());
            setup.cells.push_back(m_cells.back().get());
        }
        setup.saveFolder = m_save;
        setup.recordDbPath = m_dir.File("video.db");
        setup.start = m_start;
        return setup;
    }

    void Note(const std::string& what) {
        std::lock_guard lock(m_mutex);
        m_told.push_back(what);
    }
    std::vector<std::string> Told() const {
        std::lock_guard lock(m_mutex);
        return m_told;
    }
    bool WaitFinished() {
        return QTest::qWaitFor([&] { return m_run.m_bCaptureStopped.load() == 1; }, 20000);
    }
    bool WaitDelivering(size_t cell) {
        return QTest::qWaitFor([&] { return m_cells.at(cell)->Paints() > 3; }, 20000);
    }

    CAppSettings m_settings = g_settings;
    platform::WallTime m_start = platform::WallClockNow();
    TempDir m_dir;
    std::string m_save = m_dir.Path();
    FakeCameraRig m_rig;
    std::vector<std::unique_ptr<RecordingCanvas>> m_cells;
    RecordStore m_records;
    // After what its threads use.
    MonitorRun m_run{m_records};
    EndHandler m_end{m_run};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_told;
    int m_photosReported = 0;
};

TEST_F(MonitorRunTest, StartRotationAndStopAreToldInTheirOrderAndLeaveNothingRunning) {
    ASSERT_TRUE(m_run.Start(Setup(2)));
    EXPECT_TRUE(m_run.IsMonitoring());
    EXPECT_EQ(g_sessions.size(), 2u);
    EXPECT_TRUE(m_run.IsTimerActive(kTimerReclaim));
    EXPECT_TRUE(m_run.IsTimerActive(kTimerSegment));
    // A second start while one runs builds nothing over it.
    EXPECT_FALSE(m_run.Start(Setup(1)));
    ASSERT_TRUE(WaitDelivering(0));
    ASSERT_TRUE(WaitDelivering(1));
    const std::vector<RunCamera> cameras = m_run.Cameras();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].name, "cam0");
    EXPECT_EQ(cameras[1].name, "cam1");

    m_run.RotateSegment();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_cells[0]->Paints() > 20; }, 20000));
    m_run.Stop("the test");
    ASSERT_TRUE(WaitFinished());

    EXPECT_EQ(Told(), (std::vector<std::string>{"started 2", "rotated", "finished"}));
    EXPECT_FALSE(m_run.IsMonitoring());
    EXPECT_TRUE(g_sessions.empty());
    EXPECT_TRUE(m_run.Cameras().empty());
    EXPECT_FALSE(m_run.Control());
    EXPECT_FALSE(m_run.IsTimerActive(kTimerReclaim));
    EXPECT_FALSE(m_run.IsTimerActive(kTimerSegment));
    // The new segment took new files from the cameras that were open.
    EXPECT_EQ(m_rig.opens.load(), 2);
    EXPECT_EQ(FilesIn(m_save + DayOf(m_start), "*.avi").size(), 4u);
}

TEST_F(MonitorRunTest, AStopWhileTheCamerasStillOpenEndsTheRunOnceAndANewOneStartsAfter) {
    m_rig.HoldOpens();
    ASSERT_TRUE(m_run.Start(Setup(2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_rig.OpensWaiting(2); }, 20000));
    m_run.Stop("the test");
    m_rig.ReleaseOpens();
    ASSERT_TRUE(WaitFinished());
    // Nothing more comes of the stopped run.
    QTest::qWait(200);
    EXPECT_EQ(Told(), (std::vector<std::string>{"started 2", "finished"}));
    EXPECT_TRUE(g_sessions.empty());

    ASSERT_TRUE(m_run.Start(Setup(1)));
    ASSERT_TRUE(WaitDelivering(2));
    m_run.Stop("the test");
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Told(), (std::vector<std::string>{"started 2", "finished", "started 1", "finished"}));
}

TEST_F(MonitorRunTest, PhotosAskedForAsTheRunStopsAreToldBeforeItsEndOrNotAtAll) {
    // While idle nothing is photographed, and the caller hears so.
    EXPECT_FALSE(m_run.TakePhotos());
    QTest::qWait(100);
    ASSERT_TRUE(m_run.Start(Setup(2)));
    ASSERT_TRUE(WaitDelivering(0));
    ASSERT_TRUE(WaitDelivering(1));
    // The request made while idle was not kept for this run.
    QTest::qWait(200);
    EXPECT_EQ(m_photosReported, 0);

    EXPECT_TRUE(m_run.TakePhotos());
    m_run.Stop("the test");
    ASSERT_TRUE(WaitFinished());
    QTest::qWait(300);  // a report on its way would have come by now
    const std::vector<std::string> told = Told();
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front(), "started 2");
    EXPECT_EQ(told.back(), "finished");
    // Either the request was served before the stop (both cameras, reported once) or the stop
    // won; the photos on the disk are the ones reported.
    EXPECT_LE(told.size(), 3u);
    EXPECT_EQ(static_cast<int>(FilesIn(m_save, "*.jpg").size()), m_photosReported);
    if (told.size() == 3) {
        EXPECT_EQ(told[1], "photos 2");
    }
    // Nothing of it is left for the next run.
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);
}

TEST_F(MonitorRunTest, APhotoAskedForWhileIdleNeverKeepsTheNextRunFromStopping) {
    // The shutter sound goes on until the next run has been started and stopped again.
    std::mutex mutex;
    std::condition_variable changed;
    bool playing = false;
    bool release = false;
    platform::SetSoundPlayer([&](const std::string&) {
        std::unique_lock lock(mutex);
        playing = true;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return release; });
        return true;
    });
    EXPECT_FALSE(m_run.TakePhotos());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return playing; }));
    }
    m_rig.HoldOpens();
    ASSERT_TRUE(m_run.Start(Setup(1)));
    m_run.Stop("the test");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    QTest::qWait(100);  // the shutter has had its say
    m_rig.ReleaseOpens();
    EXPECT_TRUE(WaitFinished());
    EXPECT_EQ(Told(), (std::vector<std::string>{"started 1", "finished"}));
    EXPECT_TRUE(FilesIn(m_save, "*.jpg").empty());
    platform::SetSoundPlayer(nullptr);
}

TEST_F(MonitorRunTest, AStartDoesNotWaitForTheRecordingsDatabase) {
    // Held elsewhere (a reclamation, say): the start returns and the cameras enter their
    // recordings once it is let go.
    std::optional<HeldDatabase> held(std::in_place, m_records, m_dir.File("video.db"));
    ASSERT_TRUE(m_run.Start(Setup(1)));
    EXPECT_EQ(Told(), (std::vector<std::string>{"started 1"}));
    EXPECT_FALSE(held->LetGoByItself());
    held.reset();
    ASSERT_TRUE(WaitDelivering(0));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        RecordStore::Session db = m_records.Open(m_dir.File("video.db"));
        return db.Db().AllRecordings().value_or(std::vector<RecordRow>{}).size() == 1;
    }));
    m_run.Stop("the test");
    ASSERT_TRUE(WaitFinished());
}

}  // namespace
