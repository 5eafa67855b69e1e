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
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/FfmpegInput.h"
#include "camera/JpegDecoder.h"
#include "camera/PictureScaler.h"
#include "camera/ReducedDecode.h"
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

// A BGR picture as a network camera's JPEG.
std::vector<uint8_t> Jpeg(const cv::Mat& bgr) {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 90});
    return bytes;
}

// A frame only seen in its cell is decoded at half or a quarter of its size, as far as the cell
// allows; the cell shows what it showed from the full decode, the label and each circle in their
// place and colour at the cell's scale.
TEST(SamePictures, ACellFedFromAReducedDecodeShowsThePictureLabelAndCirclesAsBefore) {
    const CellCase cases[] = {
        {"a 3x3 grid's cell, from half the size", {319, 239}, 24.0},
        {"half the frame, from half the size", {320, 240}, 30.0},
        {"a 4x4 grid's cell, from half the size", {159, 119}, 40.0},
        {"a cell of an eighth, from an eighth", {80, 60}, 30.0},
    };
    Marks marks;
    cv::Mat photograph;
    cv::resize(FacePicture(), photograph, kVga, 0, 0, cv::INTER_AREA);
    const std::vector<uint8_t> pictures[] = {Jpeg(photograph), Jpeg(OldPattern(42, kVga))};
    CellDrawing drawing;
    RecordingCanvas canvas;
    auto draw = [&](const YuvFrame& frame, cv::Size cell) {
        DrawFrameToCell(frame, {&marks.labelOverlay, &marks.circleOverlay}, cell.width, cell.height,
                        &canvas, drawing);
        return Bgr(canvas.Picture());
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Where the label and each circle lie in the cell: drawn alone over black.
        auto marksAlone = [&](Overlay& overlay) {
            cv::Mat bgrx(c.cell, CV_8UC4, cv::Scalar::all(0));
            overlay.DrawIntoCell(bgrx, kVga);
            cv::Mat grey;
            cv::cvtColor(bgrx, grey, cv::COLOR_BGRA2GRAY);
            return grey > 0;
        };
        const cv::Mat labelAt = marksAlone(marks.labelOverlay);
        std::vector<cv::Mat> circleAt;
        for (const FaceCircle& circle : kCircles) {
            Overlay alone;
            alone.Set(CircleMarks({circle}));
            cv::Mat at = marksAlone(alone);
            at.setTo(0, labelAt);
            circleAt.push_back(at);
        }
        ASSERT_GT(cv::countNonZero(labelAt), 20);
        for (const std::vector<uint8_t>& jpeg : pictures) {
            ASSERT_FALSE(jpeg.empty());
            YuvFrame whole;
            ASSERT_TRUE(JpegDecoder().Decode(jpeg.data(), jpeg.size(), whole));
            ReducedDecode reduced("test");
            reduced.SetLeast(c.cell);
            YuvFrame small;
            ASSERT_TRUE(reduced.Decode(jpeg.data(), jpeg.size(), kVga, small));
            ASSERT_LT(small.Size().width, kVga.width);

            const cv::Mat before = draw(whole, c.cell);
            const cv::Mat now = draw(small, c.cell);
            ASSERT_EQ(now.size(), c.cell);
            // Near half the frame's size the cell comes out a little sharper than from the
            // full frame: the reduced decode leaves out only detail finer than the cell, where
            // the libswscale step from the full frame blurs a little more.
            EXPECT_GE(Psnr(before, now), c.psnr);
            // The label: red where it was red.
            const cv::Mat redBefore = RedMask(before) & labelAt;
            const cv::Mat redNow = RedMask(now) & labelAt;
            EXPECT_GT(cv::countNonZero(redNow), 0.8 * cv::countNonZero(redBefore))
                << cv::countNonZero(redBefore) << " of " << cv::countNonZero(labelAt);
            EXPECT_GE(Agreement(redBefore, redNow), 0.9);
            // Each circle: where it alone is drawn, the colour it had.
            for (size_t k = 0; k < circleAt.size(); ++k) {
                SCOPED_TRACE("circle " + std::to_string(k));
                const cv::Scalar was = cv::mean(before, circleAt[k]);
                const cv::Scalar is = cv::mean(now, circleAt[k]);
                for (int channel = 0; channel < 3; ++channel) {
                    EXPECT_NEAR(is[channel], was[channel], 12.0) << "channel " << channel;
                }
            }
        }
    }
}

// A recording of an MJPEG camera's frames, as the camera's thread makes it, with every frame
// first decoded as small as the activity score allows and then whole again for the file; against
// the recording of the frames decoded whole at once.
TEST(SamePictures, TheFileTakesFramesDecodedReducedWholeAndUnchanged) {
    TempDir dir;
    const std::string source = dir.File("camera.avi");
    {
        cv::VideoWriter writer(source, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               25.0, kVga);
        ASSERT_TRUE(writer.isOpened());
        for (int k = 0; k < 12; ++k) {
            writer.write(OldPattern(7 * k, kVga));
        }
    }
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = 64;
    auto before = FrameWriter::Open(dir.File("before.avi"), kVga, 8, options);
    auto now = FrameWriter::Open(dir.File("now.avi"), kVga, 8, options);
    ASSERT_TRUE(before && now);
    Marks marks;
    std::stop_source stop;
    FfmpegInput wholeInput(stop.get_token(), std::chrono::seconds(5), std::chrono::seconds(5));
    FfmpegInput reducedInput(stop.get_token(), std::chrono::seconds(5), std::chrono::seconds(5));
    ASSERT_TRUE(wholeInput.Open(source) && reducedInput.Open(source));
    ReducedDecode reduced("test");
    reduced.SetStream(reducedInput.Parameters());
    reduced.SetLeast({80, 60});
    FullDecode full;
    int k = 0;
    YuvFrame whole;
    YuvFrame frame;
    while (wholeInput.Read(whole) && reducedInput.Read(frame, &reduced, kVga)) {
        SCOPED_TRACE("frame " + std::to_string(k));
        ASSERT_TRUE(frame.Reduced());
        ASSERT_EQ(frame.Size(), cv::Size(80, 60));
        ASSERT_TRUE(full.MakeFull(frame));
        ASSERT_EQ(frame.Size(), kVga);
        EXPECT_EQ(cv::norm(frame.Y(), whole.Y(), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(frame.U(), whole.U(), cv::NORM_INF), 0.0);
        clock.Set(k / 8.0 + 0.01);
        const std::pair<YuvFrame*, FrameWriter*> outputs[] = {{&whole, before.get()},
                                                              {&frame, now.get()}};
        for (const auto& [picture, writer] : outputs) {
            ASSERT_TRUE(picture->MakeWritable());
            marks.labelOverlay.BlendInto(*picture);
            marks.circleOverlay.BlendInto(*picture);
            writer->Write(*picture);
        }
        ++k;
    }
    EXPECT_EQ(k, 12);
    clock.Set(k / 8.0);
    before->Close();
    now->Close();
    const std::vector<cv::Mat> old = DecodeFrames(before->Path());
    const std::vector<cv::Mat> decoded = DecodeFrames(now->Path());
    ASSERT_EQ(old.size(), 12u);
    ASSERT_EQ(decoded.size(), old.size());
    for (size_t f = 0; f < old.size(); ++f) {
        EXPECT_EQ(decoded[f].size(), kVga);
        EXPECT_GE(Psnr(old[f], decoded[f]), 40.0) << "frame " << f;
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
