#include <gtest/gtest.h>

#include <QTest>

#include <set>

#include "app/StreamSourceSettings.h"
#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "camera/StreamSource.h"
#include "monitor/CaptureThread.h"
#include "monitor/Grid.h"
#include "support/CameraTestFiles.h"
#include "support/CaptureHarness.h"
#include "support/MjpegHttpServer.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingCanvas.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

// How many of a recording's frames show another picture than the frame before, out of all.
double ChangedShare(const std::vector<cv::Mat>& frames) {
    int changed = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        changed += ReadTestFrameIndex(frames[i]) != ReadTestFrameIndex(frames[i - 1]) ? 1 : 0;
    }
    return frames.size() < 2 ? 0.0 : static_cast<double>(changed) / (frames.size() - 1);
}

// A camera at 25 frames a second recorded at 25 beside a camera at 2 and one that connects and
// sends nothing: each camera runs at its own pace.
TEST(CameraPace, AFastCameraKeepsItsPicturesBesideASlowAndASilentOne) {
    TempDir dir;
    g_nCellWidth.store(160);
    g_nCellHeight.store(120);
    SetStreamTimeouts(StreamTimeouts{8000ms, 1500ms});
    // Each frame of the file carries its number; the file plays at its own 25 a second.
    const std::string fast = dir.File("fast.avi");
    ASSERT_TRUE(WriteTestVideo(fast, cv::Size(160, 120), 100, 25.0));
    MjpegHttpServer slow(cv::Size(160, 120), 2.0);
    slow.SetColour(cv::Scalar(220, 60, 30));
    MjpegHttpServer silent(cv::Size(160, 120), 25.0, 0, MjpegHttpServer::Behaviour::kSilent);
    SetStreamSourceReader([&] {
        return std::vector<StreamSourceEntry>{
            {fast, "fast", StreamKind::kFile},
            {"http://127.0.0.1:" + std::to_string(slow.port()) + "/", "slow", StreamKind::kNetwork},
            {"http://127.0.0.1:" + std::to_string(silent.port()) + "/", "silent",
             StreamKind::kNetwork},
        };
    });
    {
        CaptureHarness run(dir.Path());
        run.Context().fps = 25;
        const int first = CCameraDS::GetDeviceCount() - 3;
        RecordingCanvas& fastCell = run.Add(first, "fast", "fast #1.avi", {160, 120});
        RecordingCanvas& slowCell = run.Add(first + 1, "slow", "slow #2.avi", {160, 120});
        run.Add(first + 2, "silent", "silent #3.avi", {160, 120});
        run.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return slowCell.Paints() >= 8; }, 30000));
        // Between its frames the slow camera is quiet, not lost: it is never shown greyed.
        EXPECT_GT(Saturation(slowCell.Picture()), 60);
        EXPECT_GT(fastCell.Paints(), slowCell.Paints());
        run.Stop();
    }
    SetStreamTimeouts(std::nullopt);
    UseStreamSourcesFromSettings();

    const std::vector<cv::Mat> frames = DecodeFrames(dir.File("fast #1.avi"));
    ASSERT_GT(frames.size(), 25u);
    std::set<int> seen;
    for (const cv::Mat& frame : frames) {
        seen.insert(ReadTestFrameIndex(frame));
    }
    EXPECT_EQ(seen.count(-1), 0u);
    // Held to the slow camera's 2 pictures a second, fewer than a tenth of the frames would
    // change; at its own pace nearly every one does.
    EXPECT_GT(ChangedShare(frames), 0.5);
}

}  // namespace
