#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "camera/BgrConverter.h"
#include "camera/PictureScaler.h"
#include "camera/PlaneMark.h"
#include "camera/YuvFrame.h"

namespace {

// Quarters of four colours: where each lands after a conversion shows it went right.
cv::Mat Quarters(cv::Size size) {
    cv::Mat picture(size, CV_8UC3, cv::Scalar(200, 40, 30));
    picture(cv::Rect(size.width / 2, 0, size.width - size.width / 2, size.height / 2))
        .setTo(cv::Scalar(20, 180, 60));
    picture(cv::Rect(0, size.height / 2, size.width / 2, size.height - size.height / 2))
        .setTo(cv::Scalar(240, 240, 240));
    picture(cv::Rect(size.width / 2, size.height / 2, size.width - size.width / 2,
                     size.height - size.height / 2))
        .setTo(cv::Scalar(10, 10, 120));
    return picture;
}

// The largest difference of any channel, away from the quarters' borders (chroma is shared by
// neighbouring pixels there).
double WorstAwayFromBorders(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Rect whole(0, 0, a.cols, a.rows);
    diff(cv::Rect(a.cols / 2 - 2, 0, 4, a.rows) & whole).setTo(0);
    diff(cv::Rect(0, a.rows / 2 - 2, a.cols, 4) & whole).setTo(0);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    return worst;
}

// Frames of any width come back whole: the converters write rows in blocks of pixels, and a
// picture whose width is not a multiple of theirs must still get its last columns, and nothing
// beyond its own memory.
TEST(PictureScalerTest, EveryWidthConvertsToPlanesAndBackToTheLastColumn) {
    for (const cv::Size size :
         {cv::Size(640, 480), cv::Size(100, 60), cv::Size(34, 18), cv::Size(1278, 2)}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const cv::Mat picture = Quarters(size);
        PictureScaler scaler;
        YuvFrame planes;
        ASSERT_TRUE(scaler.ToPlanes(picture, planes));
        EXPECT_EQ(planes.Size(), size);
        EXPECT_EQ(planes.Layout(), ChromaLayout::k420);
        EXPECT_FALSE(planes.FullRange());

        cv::Mat bgr;
        ASSERT_TRUE(scaler.ToBgr(planes, bgr));
        ASSERT_EQ(bgr.size(), size);
        EXPECT_LE(WorstAwayFromBorders(bgr, picture), 8.0);
        // The recordings window's decoder converts its pictures the same way.
        cv::Mat decoded;
        ASSERT_TRUE(BgrConverter().Convert(*planes.Av(), decoded));
        EXPECT_LE(WorstAwayFromBorders(decoded, picture), 8.0);

        cv::Mat bgrx(size, CV_8UC4, cv::Scalar::all(0));
        ASSERT_TRUE(scaler.ToBgrx(planes, bgrx, PictureScaler::Filter::kNearest));
        cv::Mat channels[4];
        cv::split(bgrx, channels);
        EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0);
        cv::Mat fromBgrx;
        cv::cvtColor(bgrx, fromBgrx, cv::COLOR_BGRA2BGR);
        EXPECT_LE(WorstAwayFromBorders(fromBgrx, picture), 8.0);
    }
}

TEST(YuvFrameTest, CopiesShareThePlanesUntilOneIsMadeWritable) {
    YuvFrame frame;
    ASSERT_TRUE(frame.Allocate({64, 48}, ChromaLayout::k420, true));
    frame.Y().setTo(10);
    EXPECT_TRUE(frame.Writable());
    EXPECT_TRUE(frame.FullRange());

    YuvFrame copy = frame;
    EXPECT_EQ(copy.Y().data, frame.Y().data);
    EXPECT_FALSE(frame.Writable());
    EXPECT_FALSE(copy.Writable());

    // The copy draws into planes of its own; the frame keeps its pixels.
    ASSERT_TRUE(copy.MakeWritable());
    EXPECT_NE(copy.Y().data, frame.Y().data);
    copy.Y().setTo(200);
    EXPECT_EQ(frame.Y().at<uint8_t>(0, 0), 10);
    EXPECT_TRUE(frame.Writable());

    // Planes nobody shares are kept when the same shape is asked for again.
    const uint8_t* before = frame.Y().data;
    ASSERT_TRUE(frame.Allocate({64, 48}, ChromaLayout::k420, false));
    EXPECT_EQ(frame.Y().data, before);
    EXPECT_FALSE(frame.FullRange());
    ASSERT_TRUE(frame.Allocate({32, 48}, ChromaLayout::k422, false));
    EXPECT_EQ(frame.U().size(), cv::Size(16, 48));

    frame.Release();
    EXPECT_TRUE(frame.Empty());
    EXPECT_TRUE(frame.Grey().levels.empty());
}

// A mark laid into the planes looks as the same mark painted into BGR and converted does: luma
// pixel for pixel, chroma as the mean of the pixels it spans (a converter filters a little
// wider, which shows only where the picture's edge cuts its filter). A mark reaching outside the
// picture is cut at its edges.
TEST(PlaneMarkTest, AMarkInThePlanesIsTheMarkPaintedBeforeTheConversion) {
    const cv::Size size(64, 48);
    const cv::Scalar background(40, 160, 90);
    cv::Mat cover(9, 13, CV_8UC1, cv::Scalar(0));
    cv::circle(cover, {6, 4}, 4, cv::Scalar(255), 2, cv::LINE_8);
    struct Case {
        cv::Point at;
        bool inside;
    } const cases[] = {{{10, 7}, true}, {{11, 8}, true}, {{-4, -3}, false}, {{58, 44}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        cv::Mat painted(size, CV_8UC3, background);
        const cv::Rect inside = cv::Rect(c.at, cover.size()) & cv::Rect({0, 0}, size);
        painted(inside).setTo(cv::Scalar(0, 0, 255), cover(inside - c.at));
        PictureScaler scaler;
        YuvFrame expected;
        ASSERT_TRUE(scaler.ToPlanes(painted, expected));

        YuvFrame frame;
        ASSERT_TRUE(scaler.ToPlanes(cv::Mat(size, CV_8UC3, background), frame));
        BlendMark(PrepareMark(c.at, cover, cv::Scalar(0, 0, 255), ChromaLayout::k420, false),
                  frame);
        EXPECT_LE(cv::norm(frame.Y(), expected.Y(), cv::NORM_INF), 1.0);
        if (c.inside) {
            EXPECT_LE(cv::norm(frame.U(), expected.U(), cv::NORM_INF), 3.0);
            EXPECT_LE(cv::norm(frame.V(), expected.V(), cv::NORM_INF), 3.0);
        }
    }
}

}  // namespace
