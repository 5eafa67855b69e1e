/*
 * Runs the monitor without a window on network streams, a test pattern and scripted V4L2 devices,
 * and checks what is shown and recorded when a camera vanishes, returns or misbehaves. A test
 * installs its sources, starts the harness, waits until a cell shows the wanted kind of picture,
 * stops, and then mostly decodes the AVI files. The stream timeouts and the source reader are
 * overrides that outlive the fixture, so they are put back once the run has stopped.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "app/StreamSourceSettings.h"
#include "camera/CameraList.h"
#include "camera/StreamSource.h"
#include "monitor/CameraSession.h"
#include "monitor/CaptureThread.h"
#include "monitor/Grid.h"
#include "monitor/MonitorControl.h"
#include "platform/MessageBox.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "support/CameraTestFiles.h"
#include "support/CaptureHarness.h"
#include "support/MjpegHttpServer.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingCanvas.h"
#include "support/ScriptedV4l2Device.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const cv::Scalar kBlue(220, 60, 30);

// Throws if the folder does not exist. For /proc/self/fd the iterator's own descriptor is counted
// too, which cancels out when both sides of a comparison come from here.
int CountEntries(const char* folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

// Monitoring of real cameras (stream sources and scripted V4L2 devices) without a window.
class CameraLossTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_nCellWidth.store(160);
        g_nCellHeight.store(120);
        SetStreamTimeouts(StreamTimeouts{1000ms, 600ms});
        // A reference, so the values reach the context the run starts with; a copy would leave
        // that context as it was.
        RecoveryTiming& recovery = m_run.Context().recovery;
        recovery.stallLimit = 1500ms;
        recovery.firstPause = 100ms;
        recovery.longestPause = 400ms;
    }

    // Also ends the run of a test that an ASSERT left early. The run is stopped first because its
    // threads may still be using the timeouts and sources that are put back next.
    void TearDown() override {
        m_run.Stop();
        SetStreamTimeouts(std::nullopt);
        UseStreamSourcesFromSettings();
    }

    void UseSources(std::vector<StreamSourceEntry> sources) {
        // Captured by value, because the reader can be called after the parameter is gone.
        SetStreamSourceReader([sources] { return sources; });
    }

    void Start(int cameras) {
        for (int i = 0; i < cameras; ++i) {
            m_run.Add(i, "Camera " + std::to_string(i + 1),
                      "rec #" + std::to_string(i + 1) + ".avi", {160, 120});
        }
        // Includes the time the cameras take to open, so tests that compare a file's length with
        // the clock set it again at the first picture.
        m_started = Clock::now();
        m_run.Start();
    }

    void Stop() {
        m_run.Stop();
        m_stopped = Clock::now();
    }

    // Handles Qt events while it polls and returns false once the time is up. A cell not painted
    // yet has a null picture, which counts as not there.
    bool WaitForCell(int i, const std::function<bool(const QImage&)>& test, int ms = 20000) {
        return QTest::qWaitFor(
            [&] {
                const QImage picture = m_run.Cell(i).Picture();
                return !picture.isNull() && test(picture);
            },
            ms);
    }

    double Seconds() const { return std::chrono::duration<double>(m_stopped - m_started).count(); }

    TempDir m_dir;
    ScriptedV4l2Device m_devices;
    // Takes its path from m_dir, so it must be declared after it. It is also destroyed before the
    // devices and the folder it works with.
    CaptureHarness m_run{m_dir.Path()};
    Clock::time_point m_started;
    Clock::time_point m_stopped;
};

// The two limits leave a gap: a picture with a saturation from 60 to 120 is neither coloured nor
// greyed and ends neither wait.
auto Coloured = [](const QImage& p) { return Saturation(p) > 120; };
// A greyed picture still carries the red time label.
auto Greyed = [](const QImage& p) { return Saturation(p) < 60; };

TEST_F(CameraLossTest, ANetworkCameraThatGoesAwayIsShownLostAndComesBackWhileTheOtherRuns) {
    auto server = std::make_unique<MjpegHttpServer>(cv::Size(160, 120), 25.0);
    server->SetColour(kBlue);
    const int port = server->port();
    UseSources({{"http://127.0.0.1:" + std::to_string(port) + "/", "Door", StreamKind::kNetwork},
                {"testpattern", "Pattern", StreamKind::kTestPattern}});
    // Whoever shows the run (the web page) hears each camera's state from it.
    const auto control = std::make_shared<MonitorControl>(platform::WallClockNow(), m_dir.Path());
    m_run.Context().control = control;
    const auto stateIs = [&](int device, CameraRunState state) {
        return QTest::qWaitFor([&] { return control->CameraState(device) == state; }, 20000);
    };
    Start(2);
    ASSERT_TRUE(WaitForCell(0, Coloured));
    ASSERT_TRUE(WaitForCell(1, [](const QImage&) { return true; }));
    EXPECT_TRUE(stateIs(0, CameraRunState::kRecording));
    EXPECT_TRUE(stateIs(1, CameraRunState::kRecording));
    EXPECT_EQ(control->CameraState(7), CameraRunState::kWaiting);  // no such camera
    // The files begin with the first pictures.
    m_started = Clock::now();

    server.reset();
    ASSERT_TRUE(WaitForCell(0, Greyed));
    EXPECT_TRUE(stateIs(0, CameraRunState::kLost));
    EXPECT_EQ(control->CameraState(1), CameraRunState::kRecording);
    // The healthy camera goes on being shown while the other is down.
    const int paints = m_run.Cell(1).Paints();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_run.Cell(1).Paints() > paints + 20; }));
    EXPECT_TRUE(Greyed(m_run.Cell(0).Picture()));

    // The source list still names the old port, so the new server has to listen there to be found.
    server = std::make_unique<MjpegHttpServer>(cv::Size(160, 120), 25.0, port);
    server->SetColour(kBlue);
    ASSERT_TRUE(WaitForCell(0, Coloured));
    EXPECT_TRUE(stateIs(0, CameraRunState::kRecording));
    // At 8 frames a second this gives the file about four more frames, so that the recording ends
    // in blue.
    QTest::qWait(500);
    Stop();

    // The lost camera's file: blue, then grey while it was lost, then blue again.
    const std::vector<cv::Mat> lost = DecodeFrames(m_dir.File("rec #1.avi"));
    ASSERT_FALSE(lost.empty());
    std::vector<char> runs;
    for (const cv::Mat& frame : lost) {
        // Equal neighbours are folded, so B B G G B gives BGB. A frame between the limits becomes
        // '?' and makes the comparison fail.
        const char kind = Saturation(frame) > 120 ? 'B' : (Saturation(frame) < 60 ? 'G' : '?');
        if (runs.empty() || runs.back() != kind) {
            runs.push_back(kind);
        }
    }
    EXPECT_EQ(std::string(runs.begin(), runs.end()), "BGB");
    // The healthy camera's file keeps real time and shows a moving picture throughout.
    const std::vector<cv::Mat> healthy = DecodeFrames(m_dir.File("rec #2.avi"));
    // For 10 seconds 80 frames are expected and the allowance is 80 * 0.05 + 3 = 7, so 73 to 87
    // pass.
    EXPECT_NEAR(static_cast<double>(healthy.size()), Seconds() * 8, Seconds() * 8 * 0.05 + 3);
    int repeats = 0;
    for (size_t i = 1; i < healthy.size(); ++i) {
        // A norm of zero means that two neighbours are equal in every pixel. Of 80 frames, 9 may
        // be such repeats.
        repeats += cv::norm(healthy[i], healthy[i - 1], cv::NORM_L1) == 0 ? 1 : 0;
    }
    EXPECT_LE(repeats, 1 + static_cast<int>(healthy.size()) / 10);
    // The two files run on one timeline.
    EXPECT_NEAR(static_cast<double>(lost.size()), static_cast<double>(healthy.size()), 3);
}

// The camera is known by its bus and not by its node: it leaves as /dev/video0 and must be found
// as /dev/video3, although a stranger appears at /dev/video1 first.
TEST_F(CameraLossTest, AnUnpluggedDeviceComesBackUnderAnotherNodeWithTheSameBus) {
    ScriptedV4l2Device::Node node;
    node.path = "/dev/video0";
    node.bus = "usb-0000:00:14.0-2";
    node.width = 160;
    node.height = 120;
    m_devices.AddNode(node);
    UseSources({});
    std::atomic<bool> pushing{true};
    std::atomic<int> current{0};
    std::jthread pusher([&] {
        const cv::Mat blue(120, 160, CV_8UC3, kBlue);
        while (pushing.load()) {
            m_devices.PushFrame("/dev/video" + std::to_string(current.load()), blue);
            std::this_thread::sleep_for(20ms);
        }
    });
    Start(1);
    ASSERT_TRUE(WaitForCell(0, Coloured));
    m_devices.Unplug("/dev/video0");
    ASSERT_TRUE(WaitForCell(0, Greyed));
    // Another device on another bus is not taken for it.
    ScriptedV4l2Device::Node other = node;
    other.path = "/dev/video1";
    other.bus = "usb-0000:00:14.0-9";
    m_devices.AddNode(other);
    node.path = "/dev/video3";
    current = 3;
    m_devices.AddNode(node);
    ASSERT_TRUE(WaitForCell(0, Coloured));
    EXPECT_EQ(m_devices.SetFormatCount("/dev/video1"), 0);
    QTest::qWait(300);
    Stop();
    pushing = false;
    const std::vector<cv::Mat> frames = DecodeFrames(m_dir.File("rec #1.avi"));
    ASSERT_FALSE(frames.empty());
    EXPECT_GT(Saturation(frames.back()), 120);
}

// The server comes back with 320x200 pictures, but an AVI file has one frame size, so they must be
// fitted to the 160x120 the recording began with.
TEST_F(CameraLossTest, ACameraBackAtAnotherSizeIsScaledToItsFile) {
    auto server = std::make_unique<MjpegHttpServer>(cv::Size(160, 120), 25.0);
    server->SetColour(kBlue);
    const int port = server->port();
    UseSources({{"http://127.0.0.1:" + std::to_string(port) + "/", "Door", StreamKind::kNetwork}});
    Start(1);
    ASSERT_TRUE(WaitForCell(0, Coloured));
    server.reset();
    ASSERT_TRUE(WaitForCell(0, Greyed));
    server = std::make_unique<MjpegHttpServer>(cv::Size(320, 200), 25.0, port);
    server->SetColour(kBlue);
    ASSERT_TRUE(WaitForCell(0, Coloured));
    QTest::qWait(300);
    Stop();
    const DecodedVideo video = DecodeVideo(m_dir.File("rec #1.avi"));
    EXPECT_EQ(video.size, cv::Size(160, 120));
    EXPECT_GT(Saturation(DecodeFrames(m_dir.File("rec #1.avi")).back()), 120);
}

struct MisbehaviourCase {
    const char* what;
    MjpegHttpServer::Behaviour behaviour;
};

// WithParamInterface rather than TestWithParam, which would bring in ::testing::Test a second time
// beside the fixture's own.
class Misbehaving : public CameraLossTest,
                    public ::testing::WithParamInterface<MisbehaviourCase> {};

// The healthy camera must keep its pace whatever the server beside it does. That Stop() returns at
// all is the check on hanging.
TEST_P(Misbehaving, TheOtherCameraIsNeverHeldUpAndStoppingNeverHangs) {
    MjpegHttpServer bad(cv::Size(160, 120), 25.0, 0, GetParam().behaviour);
    UseSources(
        {{"testpattern", "Pattern", StreamKind::kTestPattern},
         {"http://127.0.0.1:" + std::to_string(bad.port()) + "/", "Bad", StreamKind::kNetwork}});
    Start(2);
    ASSERT_TRUE(WaitForCell(0, [](const QImage&) { return true; }));
    // The file begins with the first picture, once the bad source has been tried.
    m_started = Clock::now();
    const int paints = m_run.Cell(0).Paints();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_run.Cell(0).Paints() > paints + 30; }))
        << GetParam().what;
    Stop();
    const std::vector<cv::Mat> frames = DecodeFrames(m_dir.File("rec #1.avi"));
    EXPECT_NEAR(static_cast<double>(frames.size()), Seconds() * 8, Seconds() * 8 * 0.05 + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Misbehaving,
    ::testing::Values(
        MisbehaviourCase{"accepts and never answers", MjpegHttpServer::Behaviour::kSilent},
        MisbehaviourCase{"half a frame, then nothing", MjpegHttpServer::Behaviour::kHalfFrame},
        MisbehaviourCase{"garbage", MjpegHttpServer::Behaviour::kGarbage},
        MisbehaviourCase{"closes after every frame", MjpegHttpServer::Behaviour::kFramePerVisit}));

// Twelve rounds of 250 ms down and 250 ms up make six seconds of broken connections. The counts
// are taken before the first server exists and again after the block has destroyed the last one,
// so the server's own threads and descriptors do not show in the difference.
TEST_F(CameraLossTest, AFlappingSourceLeavesNoThreadOrDescriptorBehind) {
    const int threadsBefore = CountEntries("/proc/self/task");
    const int fdsBefore = CountEntries("/proc/self/fd");
    int port = 0;
    {
        auto server = std::make_unique<MjpegHttpServer>(cv::Size(160, 120), 25.0);
        port = server->port();
        UseSources(
            {{"http://127.0.0.1:" + std::to_string(port) + "/", "Flap", StreamKind::kNetwork}});
        Start(1);
        ASSERT_TRUE(WaitForCell(0, [](const QImage&) { return true; }));
        for (int i = 0; i < 12; ++i) {
            server.reset();
            QTest::qWait(250);
            server = std::make_unique<MjpegHttpServer>(cv::Size(160, 120), 25.0, port);
            QTest::qWait(250);
        }
        Stop();
    }
    // Workers that were told to stop may take a moment to be gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountEntries("/proc/self/task") <= threadsBefore; }))
        << CountEntries("/proc/self/task") << " threads, " << threadsBefore << " before";
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
}

}  // namespace
