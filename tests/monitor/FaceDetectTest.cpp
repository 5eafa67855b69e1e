/*
 * Checks face marking in layers. It starts with the arithmetic that shrinks a frame for searching
 * and scales a found face back up to a circle, then covers finding and drawing on still pictures,
 * with usable and unusable cascades. Last come the two objects that keep circles between calls,
 * FaceMarking and FaceSearchWorker. Two pieces of process-wide state are changed on the way,
 * OpenCV's thread count and g_settings.m_nFaceDetect, and the fixtures put both back. Where a
 * search may finish later than the call that asked for it, the tests poll with a time limit
 * instead of expecting circles at once.
 */
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <QTest>

#include <fstream>

#include <opencv2/imgproc.hpp>

#include "camera/TestPatternSource.h"
#include "monitor/FaceDetect.h"
#include "monitor/FaceMarker.h"
#include "shell/Settings.h"
#include "support/FacePhoto.h"
#include "support/TempDir.h"

namespace {

// OpenCV pictures hold blue, green, red in that order, so the last number is the red one.
const cv::Scalar kRed(0, 0, 255);

// Turns a colour of doubles into the three bytes of a pixel, so the two can be compared exactly.
// The fourth channel is dropped, and the values must lie within 0 to 255.
cv::Vec3b Bgr(const cv::Scalar& s) {
    return {static_cast<uchar>(s[0]), static_cast<uchar>(s[1]), static_cast<uchar>(s[2])};
}

struct ReducedCase {
    cv::Size frame;
    cv::Size searched;
};

// Sizes are rounded to the nearest pixel, not cut off: 240 / 1.3 = 184.6 gives 185, while 640 /
// 1.3 = 492.3 gives 492. A side of 1 gives 0.77 and so stays 1, which keeps the reduced image from
// being empty.
TEST(FaceGeometry, FramesAreSearchedAtTheirSizeDividedByOnePointThree) {
    const ReducedCase cases[] = {
        {{640, 480}, {492, 369}}, {{320, 240}, {246, 185}},    {{16, 16}, {12, 12}},
        {{1, 1}, {1, 1}},         {{1920, 1080}, {1477, 831}},
    };
    for (const ReducedCase& c : cases) {
        EXPECT_EQ(ReducedSize(c.frame), c.searched) << c.frame;
        // The picture's content does not matter here; what counts is that Reduce yields the very
        // size ReducedSize announces.
        const cv::Mat grey(c.frame, CV_8UC1, cv::Scalar(90));
        EXPECT_EQ(Reduce(grey).size(), c.searched) << c.frame;
    }
}

struct CircleCase {
    cv::Rect face;  // in the reduced image
    int index;
    cv::Point centre;  // in the frame
    int radius;
    cv::Scalar colour;
};

TEST(FaceGeometry, FacesAreCircledInTheFrameInTheColourOfTheirPosition) {
    // The centre of the face and its half size are multiplied by 1.3. For {100, 60, 40, 40} the
    // centre (120, 80) becomes (156, 104) and the radius 20 becomes 26. For a face that is not
    // square the radius follows the mean of width and height: 31 and 47 give 39 / 2 * 1.3 = 25.35,
    // so 25.
    const CircleCase cases[] = {
        {{100, 60, 40, 40}, 0, {156, 104}, 26, {0, 0, 255}},
        {{100, 60, 40, 40}, 1, {156, 104}, 26, {0, 128, 255}},
        {{0, 0, 30, 30}, 2, {20, 20}, 20, {0, 255, 255}},
        {{173, 40, 86, 86}, 3, {281, 108}, 56, {0, 255, 0}},
        {{10, 20, 31, 47}, 4, {33, 57}, 25, {255, 128, 0}},
        {{0, 0, 40, 40}, 5, {26, 26}, 26, {255, 255, 0}},
        {{0, 0, 40, 40}, 6, {26, 26}, 26, {255, 0, 0}},
        {{0, 0, 40, 40}, 7, {26, 26}, 26, {255, 0, 255}},
        // The ninth face is red again.
        {{0, 0, 40, 40}, 8, {26, 26}, 26, {0, 0, 255}},
    };
    for (const CircleCase& c : cases) {
        const FaceCircle circle = CircleFor(c.face, c.index);
        EXPECT_EQ(circle.centre, c.centre) << c.face << " #" << c.index;
        EXPECT_EQ(circle.radius, c.radius) << c.face << " #" << c.index;
        EXPECT_EQ(circle.colour, c.colour) << c.face << " #" << c.index;
    }
}

class FaceDetectTest : public ::testing::Test {
  protected:
    // The detector's threads find faces in any order; one thread keeps the order of its result
    // the same from call to call.
    void SetUp() override {
        // Saved before the assertion below, because TearDown runs even when SetUp fails and would
        // otherwise restore the wrong count.
        m_threads = cv::getNumThreads();
        // Zero makes OpenCV run its parallel loops one after another in the calling thread.
        cv::setNumThreads(0);
        ASSERT_TRUE(m_cascade.Load(BuiltFaceCascade()));
    }
    void TearDown() override { cv::setNumThreads(m_threads); }
    int m_threads = 1;
    FaceCascade m_cascade;
};

TEST_F(FaceDetectTest, TheFaceOfThePhotographIsCircledInRed) {
    cv::Mat frame = FacePicture();
    ASSERT_FALSE(frame.empty());
    const std::vector<FaceCircle> circles = FindFaces(frame, m_cascade);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_TRUE(kFaceBox.contains(circles[0].centre)) << circles[0].centre;
    EXPECT_EQ(circles[0].colour, kRed);

    // The photograph has no red of its own in this part, so the red found after marking can be
    // taken for the circle.
    EXPECT_EQ(FindRed(frame(kAboveSuit)).count, 0);
    DetectAndMarkFaces(frame, m_cascade);
    const RedPixels red = FindRed(frame(kAboveSuit));
    EXPECT_NEAR(red.centre.x, circles[0].centre.x, 2);
    EXPECT_NEAR(red.centre.y, circles[0].centre.y, 2);
    EXPECT_NEAR(red.radius, circles[0].radius, 3);
    // Pixels are addressed row first, so this is the rightmost point of the circle.
    EXPECT_EQ(frame.at<cv::Vec3b>(circles[0].centre.y, circles[0].centre.x + circles[0].radius),
              Bgr(kRed));
}

// The circles come from one search and the marked picture from a second one inside
// DetectAndMarkFaces, so comparing them by index needs both to return the faces in the same order.
TEST_F(FaceDetectTest, NineFacesGetNineCirclesInTheEightColoursInOrder) {
    const cv::Mat tiled = TiledFaces();
    ASSERT_FALSE(tiled.empty());
    const std::vector<FaceCircle> circles = FindFaces(tiled, m_cascade);
    ASSERT_EQ(circles.size(), 9u);
    cv::Mat marked = tiled.clone();
    DetectAndMarkFaces(marked, m_cascade);
    for (int i = 0; i < 9; ++i) {
        const FaceCircle& c = circles[static_cast<size_t>(i)];
        EXPECT_EQ(c.colour, FaceColour(i));
        // Each circle is drawn in its own colour where nothing else overlaps it.
        EXPECT_EQ(marked.at<cv::Vec3b>(c.centre.y, c.centre.x + c.radius), Bgr(FaceColour(i)))
            << "face " << i;
        EXPECT_EQ(marked.at<cv::Vec3b>(c.centre.y, c.centre.x - c.radius), Bgr(FaceColour(i)))
            << "face " << i;
    }
    EXPECT_EQ(circles[8].colour, kRed);
}

TEST_F(FaceDetectTest, FramesTooSmallToSearchAreLeftAlone) {
    // A single short side is enough to rule out a search: 16 x 4096 is tall but reduces to a width
    // of 12. The 39 x 39 frame reduces to 30 x 30.
    for (const cv::Size size : {cv::Size(16, 16), cv::Size(39, 39), cv::Size(16, 4096)}) {
        cv::Mat frame;
        TestPatternSource::Draw(7, size, frame);
        const cv::Mat before = frame.clone();
        DetectAndMarkFaces(frame, m_cascade);
        // The infinity norm is the largest difference in a channel of a pixel, so zero means that
        // not one byte changed.
        EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0) << size;
    }
    cv::Mat dot(1, 1, CV_8UC3, cv::Scalar(1, 2, 3));
    DetectAndMarkFaces(dot, m_cascade);
    EXPECT_EQ(dot.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    cv::Mat empty;
    DetectAndMarkFaces(empty, m_cascade);
    EXPECT_TRUE(empty.empty());
}

// A cascade file that cannot be used loads nothing, and nothing is marked.
TEST(FaceCascadeFile, AMissingOrBrokenCascadeMarksNothing) {
    TempDir dir;
    std::string real;
    {
        std::ifstream in(BuiltFaceCascade(), std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Guards the cuts below: with fewer than 40 bytes, size() - 40 would wrap around and substr
    // would return the whole text.
    ASSERT_GT(real.size(), 1000u);
    const std::pair<const char*, std::string> files[] = {
        {"empty.xml", ""},
        {"truncated.xml", real.substr(0, real.size() / 2)},
        {"cut-at-the-end.xml", real.substr(0, real.size() - 40)},
        {"not-xml.xml", "this is not a cascade\n\x01\x02\x03"},
        {"other-xml.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><x>1</x></opencv_storage>\n"},
    };
    const cv::Mat picture = FacePicture();
    for (const auto& [name, text] : files) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // a cascade tries to load it.
        std::ofstream(dir.File(name), std::ios::binary) << text;
    }
    // Two paths without a readable file behind them: a name that does not exist and the folder
    // itself.
    std::vector<std::string> paths = {dir.File("missing.xml"), dir.Path()};
    for (const auto& file : files) {
        paths.push_back(dir.File(file.first));
    }
    for (const std::string& path : paths) {
        FaceCascade cascade;
        EXPECT_FALSE(cascade.Load(path)) << path;
        EXPECT_FALSE(cascade.Loaded()) << path;
        cv::Mat frame = picture.clone();
        DetectAndMarkFaces(frame, cascade);
        EXPECT_EQ(cv::norm(frame, picture, cv::NORM_INF), 0) << path;
    }
}

class FaceMarkingTest : public ::testing::TestWithParam<FaceMarkingMode> {
  protected:
    void SetUp() override { m_saved = g_settings.m_nFaceDetect; }
    void TearDown() override { g_settings.m_nFaceDetect = m_saved; }

    // Marks the camera's frames until one carries circles; false when none ever does.
    static bool MarkUntilCircled(FaceMarking& marking, const cv::Mat& picture, cv::Mat& frame) {
        return QTest::qWaitFor(
            [&] {
                // Each try starts from a clean copy, so a difference can come only from this call
                // to Mark. The copy that ended the wait stays in frame for the caller to examine.
                frame = picture.clone();
                marking.Mark(0, frame);
                return cv::norm(frame, picture, cv::NORM_INF) > 0;
            },
            30000);
    }

    int m_saved = 0;
};

TEST_P(FaceMarkingTest, MarksOnlyWhileTheSettingIsOne) {
    FaceMarking marking(BuiltFaceCascade(), GetParam());
    const cv::Mat picture = FacePicture();
    cv::Mat frame;
    g_settings.m_nFaceDetect = 1;
    ASSERT_TRUE(MarkUntilCircled(marking, picture, frame));
    EXPECT_GT(FindRed(frame(kAboveSuit)).count, 300);

    // Off takes effect at the next frame, and the circles found before are forgotten.
    for (const int off : {0, 2}) {
        g_settings.m_nFaceDetect = off;
        frame = picture.clone();
        marking.Mark(0, frame);
        EXPECT_EQ(cv::norm(frame, picture, cv::NORM_INF), 0) << off;
    }
    g_settings.m_nFaceDetect = 1;
    ASSERT_TRUE(MarkUntilCircled(marking, picture, frame));
    const RedPixels red = FindRed(frame(kAboveSuit));
    EXPECT_TRUE(kFaceBox.contains(cv::Point(red.centre))) << red.centre;
}

TEST_P(FaceMarkingTest, NoCascadeMarksNothing) {
    TempDir dir;
    FaceMarking marking(dir.File("faceS_20_20.xml"), GetParam());
    g_settings.m_nFaceDetect = 1;
    const cv::Mat picture = FacePicture();
    // Several frames are passed because, beside the loop, circles may appear some frames after the
    // one they were found in.
    for (int i = 0; i < 20; ++i) {
        cv::Mat frame = picture.clone();
        marking.Mark(0, frame);
        EXPECT_EQ(cv::norm(frame, picture, cv::NORM_INF), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FaceMarkingTest,
                         ::testing::Values(FaceMarkingMode::kBesideTheLoop,
                                           FaceMarkingMode::kInEveryPass));

// Beside the loop, each camera keeps its own circles, and a camera's frames are marked with
// the newest circles found in its own pictures.
TEST(FaceSearchWorker, EachCameraGetsTheCirclesOfItsOwnFrames) {
    auto cascade = std::make_unique<FaceCascade>();
    // Loaded before the move, since the worker then owns the cascade and the local pointer is
    // null.
    ASSERT_TRUE(cascade->Load(BuiltFaceCascade()));
    FaceSearchWorker worker(std::move(cascade));
    const cv::Mat face = FacePicture();
    const cv::Mat tiled = TiledFaces();
    const cv::Mat plain(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Pictures are offered again on every poll until the results for cameras 1 and 2 are
            // in, as a search ends in its own time.
            worker.Offer(1, {GreyOf(face), false});
            worker.Offer(2, {GreyOf(tiled), false});
            worker.Offer(3, {GreyOf(plain), false});
            return worker.Circles(1).size() == 1 && worker.Circles(2).size() == 9;
        },
        30000));
    EXPECT_TRUE(worker.Circles(3).empty());
    // Camera 4 was never offered a picture; asking for its circles gives an empty list.
    EXPECT_TRUE(worker.Circles(4).empty());
    // Forgetting one camera must leave the circles of the others in place.
    worker.Forget(2);
    EXPECT_TRUE(worker.Circles(2).empty());
    EXPECT_EQ(worker.Circles(1).size(), 1u);
}

}  // namespace
