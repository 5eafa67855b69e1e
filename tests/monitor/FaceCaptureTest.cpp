#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "camera/CameraDS.h"
#include "monitor/CameraSession.h"
#include "monitor/CaptureThread.h"
#include "monitor/Grid.h"
#include "platform/MessageBox.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "support/CameraTestFiles.h"
#include "support/CaptureHarness.h"
#include "support/FacePhoto.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingCanvas.h"
#include "support/VideoReadBack.h"

namespace {

// The cell's back buffer as a BGR picture.
cv::Mat CellPicture(const RecordingCanvas& canvas) {
    const QImage image = canvas.Picture().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    const cv::Mat bgra(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.bits()),
                       static_cast<size_t>(image.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// Red in the face's part of a 640 x 480 picture of the face photograph.
RedPixels RedAboveSuit(const cv::Mat& picture) {
    if (picture.size() != cv::Size(640, 480)) {
        return {};
    }
    return FindRed(picture(kAboveSuit));
}

// The capture loop with the face photograph as a stream source (a video file) and, in the
// second place, the test pattern; no time label, so nothing red but the circles.
class FaceCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFaceVideo(m_dir.File("face.avi"), 25));
        WriteFileText(g_settings.m_strIniPath,
                      "[main]\ntmlabel=2\n\n[sources]\nsource0=" + m_dir.File("face.avi") +
                          "\nsource1=testpattern\n");
        g_settings.Reload();
        g_settings.m_nFaceDetect = 1;
        g_nCellWidth.store(640);
        g_nCellHeight.store(480);
    }

    // The face video, or the test pattern at the given size.
    void Add(bool face, cv::Size size = {640, 480}) {
        m_run.Add(CCameraDS::GetDeviceCount() - (face ? 2 : 1), face ? "face" : "pattern",
                  "rec #" + std::to_string(g_sessions.size() + 1) + ".avi", size);
    }

    void Start(const std::string& cascade = BuiltFaceCascade()) {
        m_run.Context().faceCascadePath = cascade;
        m_run.Start();
    }

    void Stop() { m_run.Stop(); }

    bool WaitForPaints(int cell, int count) {
        return QTest::qWaitFor([&] { return m_run.Cell(cell).Paints() >= count; }, 30000);
    }

    bool WaitForCircle(int cell) {
        return QTest::qWaitFor(
            [&] { return RedAboveSuit(CellPicture(m_run.Cell(cell))).count > 300; }, 30000);
    }

    // Takes a photo of the next frame and reads it back.
    cv::Mat TakePhoto() {
        const int told = m_run.Notices().PhotoReports();
        g_nCaptureCommand.store(kCapturePhoto);
        // Photos reach the disk on a worker, which says so when they are there.
        if (!QTest::qWaitFor([&] { return m_run.Notices().PhotoReports() > told; }, 30000)) {
            return {};
        }
        const std::vector<std::string> photos = FilesIn(m_save, "*.jpg");
        return photos.size() == 1 ? cv::imread(m_save + photos[0]) : cv::Mat();
    }

    TempDir m_dir;
    std::string m_save = m_dir.Path();
    CaptureHarness m_run{m_save};
};

TEST_F(FaceCaptureTest, TheFaceIsCircledInRedLiveInThePhotoAndInTheRecording) {
    Add(true);
    Start();
    ASSERT_TRUE(WaitForCircle(0));
    const RedPixels live = RedAboveSuit(CellPicture(m_run.Cell(0)));
    EXPECT_TRUE(kFaceBox.contains(cv::Point(live.centre))) << live.centre;
    EXPECT_GT(live.radius, 39 / 2);

    const cv::Mat photo = TakePhoto();
    ASSERT_FALSE(photo.empty());
    // Frames marked since then fill the recording's last slots.
    ASSERT_TRUE(WaitForPaints(0, m_run.Cell(0).Paints() + 20));
    Stop();
    const RedPixels inPhoto = RedAboveSuit(photo);
    EXPECT_GT(inPhoto.count, 300);
    EXPECT_NEAR(inPhoto.centre.x, live.centre.x, 8);
    EXPECT_NEAR(inPhoto.centre.y, live.centre.y, 8);

    const std::vector<cv::Mat> frames = DecodeFrames(m_save + "rec #1.avi");
    ASSERT_FALSE(frames.empty());
    const RedPixels recorded = RedAboveSuit(frames.back());
    EXPECT_GT(recorded.count, 300);
    EXPECT_TRUE(kFaceBox.contains(cv::Point(recorded.centre))) << recorded.centre;
}

TEST_F(FaceCaptureTest, WithMarkingOffNothingIsCircled) {
    g_settings.m_nFaceDetect = 0;
    Add(true);
    Start();
    ASSERT_TRUE(WaitForPaints(0, 10));
    const cv::Mat photo = TakePhoto();
    ASSERT_FALSE(photo.empty());
    ASSERT_TRUE(WaitForPaints(0, m_run.Cell(0).Paints() + 10));
    Stop();
    EXPECT_EQ(RedAboveSuit(CellPicture(m_run.Cell(0))).count, 0);
    EXPECT_LT(RedAboveSuit(photo).count, 20);
    const std::vector<cv::Mat> frames = DecodeFrames(m_save + "rec #1.avi");
    ASSERT_FALSE(frames.empty());
    EXPECT_LT(RedAboveSuit(frames.back()).count, 20);
}

TEST_F(FaceCaptureTest, TheSettingIsFollowedFrameByFrameEvenWhenToggledRapidly) {
    Add(true);
    Start();
    ASSERT_TRUE(WaitForCircle(0));
    // A change between every two frames, while the recording goes on.
    for (int i = 0; i < 40; ++i) {
        g_settings.m_nFaceDetect = i % 2;
        ASSERT_TRUE(WaitForPaints(0, m_run.Cell(0).Paints() + 1));
    }
    // Off: the frame after the one under way carries no circle.
    g_settings.m_nFaceDetect = 0;
    ASSERT_TRUE(WaitForPaints(0, m_run.Cell(0).Paints() + 2));
    EXPECT_EQ(RedAboveSuit(CellPicture(m_run.Cell(0))).count, 0);
    // On again: circled once the face has been found anew.
    g_settings.m_nFaceDetect = 1;
    EXPECT_TRUE(WaitForCircle(0));
    Stop();
    const DecodedVideo video = DecodeVideo(m_save + "rec #1.avi");
    EXPECT_TRUE(video.opened);
    EXPECT_GT(video.frames, 8);
}

TEST_F(FaceCaptureTest, ABrokenCascadeLeavesEveryFrameShownAndRecordedUnmarked) {
    const std::string broken = m_dir.File("faceS_20_20.xml");
    std::ofstream(broken) << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<cascade>\n<stageType>";
    Add(true);
    Start(broken);
    ASSERT_TRUE(WaitForPaints(0, 20));
    const cv::Mat photo = TakePhoto();
    Stop();
    EXPECT_EQ(RedAboveSuit(CellPicture(m_run.Cell(0))).count, 0);
    ASSERT_FALSE(photo.empty());
    EXPECT_LT(RedAboveSuit(photo).count, 20);
    EXPECT_FALSE(DecodeFrames(m_save + "rec #1.avi").empty());
}

TEST_F(FaceCaptureTest, FramesTooSmallToSearchAreShownAndRecorded) {
    Add(false, {16, 16});
    Add(true);
    Start();
    ASSERT_TRUE(WaitForPaints(0, 20));
    ASSERT_TRUE(WaitForCircle(1));
    Stop();
    EXPECT_EQ(g_sessions[0].m_nWidth, 16);
    const DecodedVideo video = DecodeVideo(m_save + "rec #1.avi");
    EXPECT_EQ(video.size, cv::Size(16, 16));
    EXPECT_GT(video.frames, 0);
}

}  // namespace
