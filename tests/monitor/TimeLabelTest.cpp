/*
 * Prints the label onto frames that hold no red of their own and judges it by the pixels that come
 * out. The tests take an origin, print, and pull the pure red pixels out as a mask. That mask's
 * bounds, number of pieces or emptiness is then held against OpenCV's own text functions or the
 * frame's limits.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "monitor/TimeLabel.h"

namespace {

constexpr const char* kText = "2013-01-05 14:22:33";

// Keeps only pixels that are exactly (0, 0, 255) in BGR order, so a blended edge pixel would drop
// out of the mask.
cv::Mat RedInk(const cv::Mat& frame) {
    cv::Mat ink;
    cv::inRange(frame, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), ink);
    return ink;
}

// OpenCV counts the background as label 0, hence the minus one.
int Components(const cv::Mat& ink) {
    cv::Mat labels;
    return cv::connectedComponents(ink, labels, 8) - 1;
}

}  // namespace

TEST(TimeLabel, IsWideAtTheHorizontalScaleAndLowAtTheVerticalOne) {
    const TimeLabel label;
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Point origin = label.OriginFor(frame.size());
    label.Print(frame, kText, origin);

    const cv::Rect ink = cv::boundingRect(RedInk(frame));
    int baseline = 0;
    const cv::Size wide = cv::getTextSize(kText, cv::FONT_HERSHEY_DUPLEX, 0.8, 1, &baseline);
    const cv::Size low = cv::getTextSize(kText, cv::FONT_HERSHEY_DUPLEX, 0.6, 1, &baseline);
    // One scale for both (0.7, or 0.8 throughout) would miss one of these by many pixels; the
    // measured width also holds the last character's spacing.
    EXPECT_NEAR(ink.width, wide.width, 5);
    EXPECT_NEAR(ink.height, low.height, 2);
    // Near the bottom-right corner, inside the frame, resting on the baseline.
    EXPECT_LE(ink.x + ink.width, frame.cols - 1);
    EXPECT_GT(ink.x, frame.cols / 2);
    EXPECT_LE(ink.y + ink.height - 1, origin.y + 1);
    EXPECT_GT(ink.y, frame.rows - 30);
}

TEST(TimeLabel, SqueezingBreaksNoStroke) {
    const TimeLabel label;
    cv::Mat frame(120, 400, CV_8UC3, cv::Scalar(40, 40, 40));
    label.Print(frame, kText, {10, 60});
    // The reference is the same text at 0.8 in both directions; a stroke broken by the squeeze
    // would raise the label's count above it.
    cv::Mat plain(120, 400, CV_8UC1, cv::Scalar(0));
    cv::putText(plain, kText, {10, 60}, cv::FONT_HERSHEY_DUPLEX, 0.8, cv::Scalar(255), 1,
                cv::LINE_8);
    EXPECT_EQ(Components(RedInk(frame)), Components(plain));
}

TEST(TimeLabel, FramesTooSmallForTheLabelAreClippedNotOverrun) {
    const TimeLabel label;
    for (const cv::Size size : {cv::Size(16, 16), cv::Size(160, 120), cv::Size(1, 1)}) {
        cv::Mat frame(size, CV_8UC3, cv::Scalar(0, 0, 0));
        label.Print(frame, kText, label.OriginFor(size));
        EXPECT_EQ(frame.size(), size);
    }
    cv::Mat empty;
    label.Print(empty, kText, {0, 0});
    EXPECT_TRUE(empty.empty());
    // Far outside the frame: nothing is drawn.
    cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(0, 0, 0));
    label.Print(frame, kText, {-1000, 5000});
    EXPECT_EQ(cv::countNonZero(RedInk(frame)), 0);
}
