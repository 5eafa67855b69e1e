/*
 * Checks that a recording can be opened, sought and stepped through, whether it is finished, still
 * being written or carries false header values. The fixture records pictures that differ from
 * second to second through the real FrameWriter on a simulated clock, so the expected frame for a
 * moment follows from the frame rate of 8. The decoded picture and time are then compared with
 * that frame. The last two tests change the AVI header, or write an oversized stream, and check
 * the limits on time and picture size.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

#include "camera/PictureLimits.h"
#include "monitor/FrameWriter.h"
#include "recordings/RecordingDecoder.h"
#include "recordings/RecordingLimits.h"
#include "support/HostileRecordings.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

const cv::Size kSize(320, 240);

// Each second its own grey level and a bar at its own place, far apart after MPEG-4's loss.
cv::Mat SecondPicture(int second) {
    // The grey runs from 20 to 240 and repeats after 12 seconds, the bar's place after 14, so the
    // same picture returns only after 84 seconds. Neighbouring seconds are 20 grey levels apart.
    cv::Mat picture(kSize, CV_8UC3, cv::Scalar::all(20 + 20 * (second % 12)));
    cv::rectangle(picture, cv::Rect(10 + 20 * (second % 14), 60, 16, 120), cv::Scalar(0, 0, 255),
                  cv::FILLED);
    return picture;
}

class RecordingDecoderTest : public ::testing::Test {
  protected:
    // Records `seconds` seconds at 8 frames a second; the writer is left open.
    std::unique_ptr<FrameWriter> Record(int seconds) {
        FrameWriterOptions options;
        options.clock = m_clock.Function();
        // The queue has room for a whole test recording, at most 96 pictures here, so the loop can
        // write faster than real time without waiting for the encoder.
        options.queuedPictures = 1024;
        auto writer = FrameWriter::Open(m_dir.File("090000 #1.avi"), kSize, 8, options);
        if (!writer) {
            return writer;
        }
        for (int i = 0; i < seconds * 8; ++i) {
            m_clock.Set(i / 8.0);
            writer->Write(SecondPicture(i / 8));
        }
        return writer;
    }

    TempDir m_dir;
    FakeClock m_clock;
};

TEST_F(RecordingDecoderTest, AFinishedRecordingSeeksToEachSecondsPicture) {
    auto writer = Record(12);
    ASSERT_TRUE(writer);
    // The last picture was written at 11.875; moving the clock on to 12 before closing gives it
    // its full eighth of a second.
    m_clock.Set(12.0);
    writer->Close();
    // These decoded frames serve as the reference. Both sides then carry the same compression
    // loss, which allows the narrow limit of 2.0 below.
    const std::vector<cv::Mat> frames = DecodeFrames(writer->Path());
    ASSERT_EQ(frames.size(), 96u);

    RecordingDecoder decoder;
    ASSERT_TRUE(decoder.Open(writer->Path()));
    EXPECT_DOUBLE_EQ(decoder.Fps(), 8.0);
    EXPECT_NEAR(decoder.Duration(), 12.0, 0.13);
    cv::Mat picture;
    double time = -1;
    // Forward, back, the same again, a moment within a frame's slot, and past the end.
    const struct {
        double asked;
        int frame;
    } cases[] = {{7, 56}, {2, 16}, {2, 16}, {5.99, 47}, {0, 0}, {11.5, 92}, {40, 95}};
    // The frame is the one on show at that moment: 5.99 * 8 = 47.92 gives frame 47, not the nearer
    // 48. A moment past the end gives the last frame, 95, at 11.875.
    for (const auto& c : cases) {
        ASSERT_TRUE(decoder.Seek(c.asked, picture, time)) << c.asked;
        EXPECT_DOUBLE_EQ(time, c.frame / 8.0) << c.asked;
        EXPECT_LT(PictureDifference(picture, frames[static_cast<size_t>(c.frame)]), 2.0) << c.asked;
    }
    // Frame by frame from a seek on.
    ASSERT_TRUE(decoder.Seek(3, picture, time));
    // Seek has already returned frame 24, so the first Next gives 25.
    for (int k = 25; k < 30; ++k) {
        ASSERT_TRUE(decoder.Next(picture, time));
        EXPECT_DOUBLE_EQ(time, k / 8.0);
        EXPECT_LT(PictureDifference(picture, frames[static_cast<size_t>(k)]), 2.0) << k;
    }
}

TEST_F(RecordingDecoderTest, ARecordingStillBeingWrittenPlaysUpToItsLastFrameUndisturbed) {
    auto writer = Record(6);
    ASSERT_TRUE(writer);
    // The writer's thread has put every picture into the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer->Stats().framesWritten >= 47; }, 20000));

    RecordingDecoder decoder;
    ASSERT_TRUE(decoder.Open(writer->Path()));
    cv::Mat picture;
    double time = -1;
    ASSERT_TRUE(decoder.Seek(3, picture, time));
    EXPECT_DOUBLE_EQ(time, 3.0);
    // The comparison is with the drawn picture, not a decoded one, so the limit is wider to leave
    // room for the loss.
    EXPECT_LT(PictureDifference(picture, SecondPicture(3)), 6.0);
    // Past what has been written: the newest frame there is.
    ASSERT_TRUE(decoder.Seek(100, picture, time));
    EXPECT_GE(time, 5.5);
    EXPECT_LT(PictureDifference(picture, SecondPicture(5)), 6.0);

    // Recording goes on and ends as if nobody had looked.
    for (int i = 48; i < 80; ++i) {
        m_clock.Set(i / 8.0);
        writer->Write(SecondPicture(i / 8));
    }
    m_clock.Set(10.0);
    writer->Close();
    EXPECT_FALSE(writer->Failed());
    // The 48 pictures from before the decoder opened the file and the 32 after it are all there.
    EXPECT_EQ(DecodeFrames(writer->Path()).size(), 80u);
}

TEST_F(RecordingDecoderTest, LengthsAndTimesAFileClaimsAreBelievedOnlyUpToTheLongestRecording) {
    auto writer = Record(4);
    ASSERT_TRUE(writer);
    m_clock.Set(4.0);
    writer->Close();
    // A frame a million seconds long, and two billion of them.
    AviClaims claims;
    claims.microSecondsPerFrame = 0xFFFFFFFF;
    claims.scale = 1'000'000;
    claims.rate = 1;
    claims.length = 0x7FFFFFFF;
    ASSERT_TRUE(PatchAviHeader(writer->Path(), claims));

    RecordingDecoder decoder;
    ASSERT_TRUE(decoder.Open(writer->Path()));
    EXPECT_GT(decoder.Duration(), 0.0);
    EXPECT_LE(decoder.Duration(), static_cast<double>(kMaxRecordingSeconds));
    EXPECT_TRUE(std::isfinite(decoder.Fps()) && decoder.Fps() > 0);
    cv::Mat picture;
    double time = -1;
    // A NaN compares false with everything, so it passes through a limit made of plain
    // comparisons. Like the other impossible moments, it must still lead to a real picture with a
    // time in range.
    for (const double asked : {0.0, 3.0, -5.0, 1e9, 1e300, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        ASSERT_TRUE(decoder.Seek(asked, picture, time)) << asked;
        EXPECT_EQ(picture.size(), kSize) << asked;
        EXPECT_GE(time, 0.0) << asked;
        EXPECT_LE(time, static_cast<double>(kMaxRecordingSeconds)) << asked;
    }
    while (decoder.Next(picture, time)) {
        EXPECT_LE(time, static_cast<double>(kMaxRecordingSeconds));
    }
    // Running out of frames is the normal end and is not reported as a problem.
    EXPECT_EQ(decoder.Why(), RecordingDecoder::Problem::kNone);
}

TEST(RecordingDecoderLimits, PicturesLargerThanACameraMaySendAreNeverDecoded) {
    TempDir dir;
    const std::string declared = dir.File("declared.avi");
    ASSERT_TRUE(WriteOversizedRecording(declared));
    // The same stream behind a header that says 320x240.
    const std::string hidden = dir.File("hidden.avi");
    std::filesystem::copy_file(declared, hidden);
    AviClaims small;
    small.width = 320;
    small.height = 240;
    ASSERT_TRUE(PatchAviHeader(hidden, small));

    for (const std::string& path : {declared, hidden}) {
        SCOPED_TRACE(path);
        RecordingDecoder decoder;
        cv::Mat picture;
        double time = -1;
        // Refusing the file at once or only at the first picture are both accepted, as long as no
        // picture comes out and the reason is kTooLarge.
        if (decoder.Open(path)) {
            EXPECT_FALSE(decoder.Seek(1.0, picture, time));
            EXPECT_FALSE(decoder.Next(picture, time));
        }
        EXPECT_EQ(decoder.Why(), RecordingDecoder::Problem::kTooLarge);
        // For the second file this size can only come from the stream, as its header says 320x240.
        EXPECT_EQ(decoder.PictureSize(), cv::Size(8176, 8176));
        EXPECT_TRUE(picture.empty());
    }
}

}  // namespace
