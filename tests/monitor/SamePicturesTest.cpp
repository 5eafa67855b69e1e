// What a camera's frames become through the decoder's planes (the recording, the cell, the
// photo, the activity score and the face search) against the same pictures made the way they
// were made before: the frame converted to BGR, the label and the circles painted into it, the
// cell resized from it, the file encoded from it and the score and search taken from it.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/FfmpegInput.h"
#include "camera/PictureScaler.h"
#include "camera/TestPatternSource.h"
#include "monitor/ActivityMeter.h"
#include "monitor/DrawFrame.h"
#include "monitor/FaceDetect.h"
#include "monitor/FrameWriter.h"
#include "monitor/HalfGrey.h"
#include "monitor/Overlay.h"
#include "monitor/OverlayMarks.h"
#include "monitor/TimeLabel.h"
#include "platform/DeviceContext.h"
#include "support/FacePhoto.h"
#include "support/RecordingCanvas.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

const cv::Size kVga(640, 480);
const char* const kText = "2013-01-05 14:22:33";

// The test pattern as it was drawn before, straight into BGR: the reference.
cv::Mat OldPattern(int64_t index, cv::Size size) {
    static const cv::Vec3b kBars[] = {
        {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
        {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0},
    };
    cv::Mat frame(size, CV_8UC3);
    const int shift = static_cast<int>((index * 4) % size.width);
    for (int x = 0; x < size.width; ++x) {
        frame.at<cv::Vec3b>(0, x) = kBars[((x + shift) % size.width) * 8 / size.width];
    }
    for (int y = 1; y < size.height; ++y) {
        frame.row(0).copyTo(frame.row(y));
    }
    const int barHeight = std::max(size.height / 16, 2);
    const int barTop = static_cast<int>((index * 3) % (size.height - barHeight));
    cv::rectangle(frame, cv::Rect(0, barTop, size.width, barHeight), cv::Scalar(128, 128, 128),
                  cv::FILLED);
    char counter[32];
    std::snprintf(counter, sizeof(counter), "%08lld", static_cast<long long>(index));
    const double scale = size.width / 640.0;
    for (const auto& [colour, thickness] :
         {std::pair{cv::Scalar(0, 0, 0), 6}, std::pair{cv::Scalar(255, 255, 255), 2}}) {
        cv::putText(frame, counter, cv::Point(size.width / 20, size.height / 4),
                    cv::FONT_HERSHEY_SIMPLEX, 1.5 * scale, colour,
                    std::max(1, static_cast<int>(thickness * scale)), cv::LINE_AA);
    }
    return frame;
}

// Circles as the face search hands them over: one in the middle, one crossing another, one cut
// by the picture's edge.
const std::vector<FaceCircle> kCircles = {
    {{250, 220}, 70, FaceColour(0)},
    {{330, 260}, 50, FaceColour(3)},
    {{620, 30}, 40, FaceColour(5)},
};

// The label and the circles of one camera, as its thread keeps them.
struct Marks {
    Marks() {
        origin = label.OriginFor(kVga);
        labelOverlay.Set({LabelMark(label, kText, origin)});
        circleOverlay.Set(CircleMarks(kCircles));
    }
    // Where the label may lie: left out of the comparisons of everything else.
    cv::Rect LabelArea() const { return label.AreaFor(kVga, origin); }

    TimeLabel label;
    cv::Point origin;
    Overlay labelOverlay;
    Overlay circleOverlay;
};

// Before: the frame in BGR with the label printed and the circles drawn into it.
cv::Mat OldPicture(const Marks& marks, int64_t index) {
    cv::Mat picture = OldPattern(index, kVga);
    marks.label.Print(picture, kText, marks.origin);
    DrawFaceCircles(picture, kCircles);
    return picture;
}

// Now: the frame in its planes, and the copy for the file with the label and circles blended in.
YuvFrame NewFrame(int64_t index) {
    YuvFrame frame;
    TestPatternSource::Draw(index, kVga, frame);
    return frame;
}
YuvFrame NewRecorded(Marks& marks, int64_t index) {
    YuvFrame frame = NewFrame(index);
    marks.labelOverlay.BlendInto(frame);
    marks.circleOverlay.BlendInto(frame);
    return frame;
}

// Peak signal to noise ratio of two BGR pictures over the pixels outside `leftOut`.
double Psnr(const cv::Mat& a, const cv::Mat& b, const cv::Rect& leftOut = {}) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    diff.convertTo(diff, CV_32F);
    diff = diff.mul(diff);
    cv::Mat mask(a.size(), CV_8UC1, cv::Scalar(255));
    mask(leftOut & cv::Rect(0, 0, a.cols, a.rows)).setTo(0);
    const cv::Scalar sum = cv::sum(diff.setTo(0, mask == 0));
    const double pixels = cv::countNonZero(mask) * 3.0;
    const double mse = (sum[0] + sum[1] + sum[2]) / pixels;
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The strongly red pixels of a BGR picture.
cv::Mat RedMask(const cv::Mat& bgr) {
    cv::Mat channels[3];
    cv::split(bgr, channels);
    cv::Mat others;
    cv::max(channels[0], channels[1], others);
    return (channels[2] > 150) & (channels[2] - others > 90);
}

// How much two masks agree: the pixels both mark against the pixels either marks.
double Agreement(const cv::Mat& a, const cv::Mat& b) {
    const int either = cv::countNonZero(a | b);
    return either == 0 ? 1.0 : static_cast<double>(cv::countNonZero(a & b)) / either;
}

cv::Mat Bgr(const QImage& cell) {
    const QImage rgb = cell.convertToFormat(QImage::Format_BGR888);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                   static_cast<size_t>(rgb.bytesPerLine()))
        .clone();
}

TEST(SamePictures, RecordedFramesMatchTheOldPathOutsideTheLabelAndTheMarksKeepTheirColours) {
    TempDir dir;
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = 64;
    auto before = FrameWriter::Open(dir.File("before.avi"), kVga, 8, options);
    auto now = FrameWriter::Open(dir.File("now.avi"), kVga, 8, options);
    ASSERT_TRUE(before && now);
    Marks marks;
    constexpr int kFrames = 12;
    for (int k = 0; k < kFrames; ++k) {
        clock.Set(k / 8.0 + 0.01);
        before->Write(OldPicture(marks, 7 * k));
        now->Write(NewRecorded(marks, 7 * k));
    }
    clock.Set(kFrames / 8.0);
    before->Close();
    now->Close();

    const std::vector<cv::Mat> old = DecodeFrames(before->Path());
    const std::vector<cv::Mat> decoded = DecodeFrames(now->Path());
    ASSERT_EQ(old.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(decoded.size(), old.size());
    const cv::Rect area = marks.LabelArea();
    // The label's own pixels, where Print paints them.
    cv::Point inkAt;
    const cv::Mat ink = marks.label.Ink(kText, marks.origin, inkAt);
    const cv::Rect inkInside =
        cv::Rect(inkAt, ink.size()) & cv::Rect(0, 0, kVga.width, kVga.height);
    const cv::Mat labelInk = ink(inkInside - inkAt);
    // The pixels of each circle that no other circle and no label shares.
    std::vector<cv::Mat> circleInk;
    for (const FaceCircle& circle : kCircles) {
        cv::Mat alone(kVga, CV_8UC1, cv::Scalar(0));
        cv::Mat others(kVga, CV_8UC1, cv::Scalar(0));
        for (const FaceCircle& other : kCircles) {
            cv::Mat drawn(kVga, CV_8UC3, cv::Scalar::all(0));
            DrawFaceCircles(drawn, {other});
            cv::Mat grey;
            cv::cvtColor(drawn, grey, cv::COLOR_BGR2GRAY);
            (&other == &circle ? alone : others).setTo(255, grey > 0);
        }
        alone.setTo(0, others);
        alone(area).setTo(0);
        ASSERT_GT(cv::countNonZero(alone), 100);
        circleInk.push_back(alone);
    }
    for (size_t k = 0; k < old.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_GE(Psnr(old[k], decoded[k], area), 40.0);
        // The label: the same red pixels in both, and red in the new one where it is inked.
        const cv::Mat oldRed = RedMask(old[k](area));
        const cv::Mat newRed = RedMask(decoded[k](area));
        EXPECT_GE(Agreement(oldRed, newRed), 0.9);
        EXPECT_GT(cv::countNonZero(newRed), cv::countNonZero(labelInk) / 2);
        const cv::Scalar inked = cv::mean(decoded[k](inkInside), labelInk);
        EXPECT_GT(inked[2], 150.0);
        EXPECT_LT(std::max(inked[0], inked[1]), 110.0);
        // Each circle: where it alone is drawn, the same colour in both files.
        for (size_t c = 0; c < circleInk.size(); ++c) {
            SCOPED_TRACE("circle " + std::to_string(c));
            const cv::Scalar was = cv::mean(old[k], circleInk[c]);
            const cv::Scalar is = cv::mean(decoded[k], circleInk[c]);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(is[channel], was[channel], 12.0) << "channel " << channel;
            }
        }
    }
}

TEST(SamePictures, ThePhotoIsTheOldPictureWithTheMarksPaintedExactly) {
    Marks marks;
    const cv::Mat old = OldPicture(marks, 42);
    cv::Mat photo;
    ASSERT_TRUE(PictureScaler().ToBgr(NewFrame(42), photo));
    marks.labelOverlay.DrawInto(photo);
    marks.circleOverlay.DrawInto(photo);
    EXPECT_GE(Psnr(old, photo), 30.0);
    // Every pixel of the label and of the circles is the very colour painted before.
    cv::Mat marked(kVga, CV_8UC3, cv::Scalar::all(0));
    marks.label.Print(marked, kText, marks.origin);
    DrawFaceCircles(marked, kCircles);
    cv::Mat any;
    cv::cvtColor(marked, any, cv::COLOR_BGR2GRAY);
    const cv::Mat inked = any > 0;
    cv::Mat differs;
    cv::absdiff(old, photo, differs);
    cv::cvtColor(differs, differs, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(differs & inked), 0);
    EXPECT_GT(cv::countNonZero(inked), 1000);
}

struct CellCase {
    const char* what;
    cv::Size cell;
    double psnr;  // at least: scalers of two libraries never resample quite alike
};

// The cell is drawn from the frame's planes with the label and circles scaled over them; before,
// it was the labelled and circled BGR frame resized. A photograph shows how the picture came
// out, the test pattern how the label did.
TEST(SamePictures, TheCellShowsWhatItShowedBeforeWithTheLabelAndCirclesInPlace) {
    const CellCase cases[] = {
        {"a 2x2 grid's cell", {479, 359}, 28.0},
        {"a 3x3 grid's cell", {319, 239}, 28.0},
        {"half the frame", {320, 240}, 28.0},
        {"the frame's own size", {640, 480}, 35.0},
        {"enlarged at twice the scale", {1280, 960}, 35.0},
    };
    Marks marks;
    const cv::Mat photograph = FacePicture();
    ASSERT_FALSE(photograph.empty());
    cv::Mat oldPhotograph = photograph.clone();
    marks.label.Print(oldPhotograph, kText, marks.origin);
    DrawFaceCircles(oldPhotograph, kCircles);
    YuvFrame photographFrame;
    ASSERT_TRUE(PictureScaler().ToPlanes(photograph, photographFrame));
    const cv::Mat oldPattern = OldPicture(marks, 42);
    const YuvFrame patternFrame = NewFrame(42);
    CellDrawing drawing;
    RecordingCanvas canvas;
    auto before = [](const cv::Mat& old, cv::Size cell) {
        // As the holder stretched the frame into the cell.
        cv::Mat expected;
        cv::Mat reduced;
        platform::StretchPixels(old, expected, cell,
                                cell.width < old.cols ? platform::StretchMode::kHalftone
                                                      : platform::StretchMode::kColorOnColor,
                                reduced);
        return expected;
    };
    auto now = [&](const YuvFrame& frame, cv::Size cell) {
        DrawFrameToCell(frame, {&marks.labelOverlay, &marks.circleOverlay}, cell.width, cell.height,
                        &canvas, drawing);
        return Bgr(canvas.Picture());
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat shown = now(photographFrame, c.cell);
        ASSERT_EQ(shown.size(), c.cell);
        EXPECT_GE(Psnr(before(oldPhotograph, c.cell), shown), c.psnr);

        // The label in the cell: red where it was red before, over the test pattern's bars.
        const cv::Mat expected = before(oldPattern, c.cell);
        const cv::Mat pattern = now(patternFrame, c.cell);
        const double sx = static_cast<double>(c.cell.width) / kVga.width;
        const double sy = static_cast<double>(c.cell.height) / kVga.height;
        const cv::Rect area = marks.LabelArea();
        const cv::Rect cellArea = cv::Rect(cvFloor(area.x * sx), cvFloor(area.y * sy),
                                           cvCeil(area.width * sx), cvCeil(area.height * sy)) &
                                  cv::Rect(0, 0, c.cell.width, c.cell.height);
        const cv::Mat oldRed = RedMask(expected(cellArea));
        const cv::Mat newRed = RedMask(pattern(cellArea));
        EXPECT_GT(cv::countNonZero(oldRed), 50);
        EXPECT_GE(Agreement(oldRed, newRed), 0.5);
    }
}

// Seconds of activity, from frames handed in at 25 a second.
class SecondsSink : public ActivitySink {
  public:
    void Put(const ActivitySecond& second) override { motion.push_back(second.motion); }
    std::vector<double> motion;
};

std::chrono::steady_clock::time_point At(int frame) {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(1'000'000 + 40 * frame));
}

void ExpectSameScores(const std::vector<double>& before, const std::vector<double>& now) {
    ASSERT_EQ(before.size(), now.size());
    ASSERT_FALSE(before.empty());
    for (size_t s = 0; s < before.size(); ++s) {
        EXPECT_NEAR(now[s], before[s], 0.03 * before[s] + 0.05) << "second " << s;
    }
}

// A grey scene with sensor noise and a white square crossing it, as a camera would film it.
cv::Mat Scene(int frame, cv::RNG& rng) {
    cv::Mat picture(kVga, CV_8UC3, cv::Scalar(90, 100, 110));
    cv::Mat noise(kVga, CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    picture += noise;
    if (frame >= 25 && frame < 75) {
        cv::rectangle(picture, cv::Rect((frame - 25) * 10, 200, 80, 80), cv::Scalar::all(250),
                      cv::FILLED);
    }
    return picture;
}

TEST(SamePictures, TheActivityScoreOfTheLumaIsTheScoreOfTheBgrPicture) {
    // A network camera's JPEG pictures (luma in full range) from a file, decoded as the camera
    // decodes them now and as a BGR picture was decoded before.
    TempDir dir;
    const std::string path = dir.File("scene.avi");
    {
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               25.0, kVga);
        ASSERT_TRUE(writer.isOpened());
        cv::RNG rng(11);
        for (int k = 0; k < 100; ++k) {
            writer.write(Scene(k, rng));
        }
    }
    SecondsSink before;
    SecondsSink now;
    {
        ActivityMeter beforeMeter(1, before);
        ActivityMeter nowMeter(1, now);
        cv::VideoCapture bgrDecoder(path, cv::CAP_FFMPEG);
        std::stop_source stop;
        FfmpegInput planesDecoder(stop.get_token(), std::chrono::seconds(5),
                                  std::chrono::seconds(5));
        ASSERT_TRUE(planesDecoder.Open(path));
        cv::Mat bgr;
        YuvFrame planes;
        cv::Mat grey;
        int k = 0;
        while (bgrDecoder.read(bgr) && planesDecoder.Read(planes)) {
            ASSERT_TRUE(planes.FullRange());
            HalfGrey(bgr, grey);
            beforeMeter.Add(grey, 0, At(k));
            HalfGrey(planes.Grey(), grey);
            nowMeter.Add(grey, 0, At(k));
            ++k;
        }
        EXPECT_EQ(k, 100);
        beforeMeter.Finish(At(k));
        nowMeter.Finish(At(k));
    }
    ExpectSameScores(before.motion, now.motion);
    EXPECT_GT(now.motion[1], 2 * now.motion[0]);

    // The test pattern's planes (luma in video range) against its BGR picture of before.
    SecondsSink patternBefore;
    SecondsSink patternNow;
    {
        ActivityMeter beforeMeter(2, patternBefore);
        ActivityMeter nowMeter(2, patternNow);
        cv::Mat grey;
        for (int k = 0; k < 75; ++k) {
            HalfGrey(OldPattern(k, kVga), grey);
            beforeMeter.Add(grey, 0, At(k));
            HalfGrey(NewFrame(k).Grey(), grey);
            nowMeter.Add(grey, 0, At(k));
        }
        beforeMeter.Finish(At(75));
        nowMeter.Finish(At(75));
    }
    ExpectSameScores(patternBefore.motion, patternNow.motion);
}

TEST(SamePictures, TheFaceSearchOnTheLumaFindsTheCirclesOfTheBgrPicture) {
    TempDir dir;
    const std::string path = dir.File("face.avi");
    ASSERT_TRUE(WriteFaceVideo(path, 3));
    FaceCascade cascade;
    ASSERT_TRUE(cascade.Load(BuiltFaceCascade()));
    cv::VideoCapture bgrDecoder(path, cv::CAP_FFMPEG);
    std::stop_source stop;
    FfmpegInput planesDecoder(stop.get_token(), std::chrono::seconds(5), std::chrono::seconds(5));
    ASSERT_TRUE(planesDecoder.Open(path));
    cv::Mat bgr;
    YuvFrame planes;
    ASSERT_TRUE(bgrDecoder.read(bgr) && planesDecoder.Read(planes));
    const std::vector<FaceCircle> before = FindFaces(bgr, cascade);
    const std::vector<FaceCircle> now = FindFaces(planes.Grey(), cascade);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(now.size(), before.size());
    EXPECT_LE(cv::norm(now[0].centre - before[0].centre), 3.0);
    EXPECT_NEAR(now[0].radius, before[0].radius, 3);
    EXPECT_EQ(now[0].colour, before[0].colour);

    // The same face in video range finds the same circle.
    YuvFrame video;
    ASSERT_TRUE(PictureScaler().ToPlanes(bgr, video));
    const std::vector<FaceCircle> fromVideo = FindFaces(video.Grey(), cascade);
    ASSERT_EQ(fromVideo.size(), 1u);
    EXPECT_LE(cv::norm(fromVideo[0].centre - before[0].centre), 3.0);
}

}  // namespace
