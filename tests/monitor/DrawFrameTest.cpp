#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "camera/PictureScaler.h"
#include "monitor/DrawFrame.h"
#include "support/RecordingCanvas.h"

namespace {

// Left half blue, right half red, with a green square in the middle: where each lands in the
// cell shows how the picture was scaled. In the planes a camera delivers.
YuvFrame Frame(cv::Size size) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar(255, 0, 0));
    frame(cv::Rect(size.width / 2, 0, size.width - size.width / 2, size.height))
        .setTo(cv::Scalar(0, 0, 255));
    frame(cv::Rect(size.width * 3 / 8, size.height * 3 / 8, size.width / 4, size.height / 4))
        .setTo(cv::Scalar(0, 255, 0));
    YuvFrame planes;
    PictureScaler().ToPlanes(frame, planes);
    return planes;
}

// A colour after the trip through 4:2:0 planes in video range, within a few levels.
::testing::AssertionResult Near(QRgb got, QRgb wanted) {
    const int d =
        std::max({std::abs(qRed(got) - qRed(wanted)), std::abs(qGreen(got) - qGreen(wanted)),
                  std::abs(qBlue(got) - qBlue(wanted))});
    if (d <= 8) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hex << got << " is not near " << wanted;
}

struct CellCase {
    const char* name;
    cv::Size frame;
    cv::Size cell;
};

// One camera's drawing state serves every cell size in turn, as when the window is resized
// while a camera runs: shrinking by whole and fractional factors, the same size, enlarging.
TEST(DrawFrameToCellTest, EachCellSizeGetsTheWholeFrameStretchedOverIt) {
    const CellCase cases[] = {
        {"half", {640, 480}, {320, 240}},
        {"a 2x2 grid's cell", {640, 480}, {479, 359}},
        {"a 3x3 grid's cell", {640, 480}, {319, 239}},
        {"same size", {640, 480}, {640, 480}},
        {"enlarged", {160, 120}, {400, 300}},
        {"other aspect", {1280, 720}, {300, 300}},
    };
    CellDrawing drawing;
    RecordingCanvas canvas;
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrawFrameToCell(Frame(c.frame), {}, c.cell.width, c.cell.height, &canvas, drawing);
        const QImage cell = canvas.Picture();
        ASSERT_EQ(cell.size(), QSize(c.cell.width, c.cell.height));
        const int w = c.cell.width;
        const int h = c.cell.height;
        EXPECT_TRUE(Near(cell.pixel(2, 2), qRgb(0, 0, 255)));
        EXPECT_TRUE(Near(cell.pixel(w - 3, h - 3), qRgb(255, 0, 0)));
        EXPECT_TRUE(Near(cell.pixel(w / 2, h / 2), qRgb(0, 255, 0)));
        EXPECT_TRUE(Near(cell.pixel(w / 4, h / 2), qRgb(0, 0, 255)));
        EXPECT_TRUE(Near(cell.pixel(w * 3 / 4, h / 2), qRgb(255, 0, 0)));
    }
}

TEST(DrawFrameToCellTest, NothingIsDrawnWithoutCellSizeOrPicture) {
    CellDrawing drawing;
    RecordingCanvas canvas;
    DrawFrameToCell(Frame({64, 48}), {}, 0, 24, &canvas, drawing);
    DrawFrameToCell(Frame({64, 48}), {}, 32, -1, &canvas, drawing);
    DrawFrameToCell(YuvFrame(), {}, 32, 24, &canvas, drawing);
    DrawFrameToCell(Frame({64, 48}), {}, 32, 24, nullptr, drawing);
    EXPECT_EQ(canvas.Paints(), 0);
}

}  // namespace
