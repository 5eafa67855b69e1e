#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <opencv2/core.hpp>

#include "camera/CvvImage.h"
#include "platform/DeviceContext.h"

namespace {

constexpr QRgb kUntouched = 0xFFFF00FF;

// B = 10 x, G = 10 y, R = 7: every pixel tells where it came from, and 2 x 2 averages are exact.
cv::Mat Picture(int width, int height) {
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            m.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(10 * x), static_cast<uchar>(10 * y), 7);
        }
    }
    return m;
}

QRgb FromBgr(int b, int g, int r) {
    return qRgb(r, g, b);
}

class DrawTest : public ::testing::Test {
  protected:
    // Draws the holder into a fresh 64 x 48 target and keeps the target.
    void Draw(CvvImage& image, const platform::Rect& rect) {
        m_target = QImage(64, 48, QImage::Format_RGB32);
        m_target.fill(kUntouched);
        platform::DeviceContext dc(m_target);
        image.DrawToRect(dc, &rect);
        m_mode = dc.GetStretchBltMode();
    }
    QRgb At(int x, int y) const { return m_target.pixel(x, y); }

    QImage m_target;
    platform::StretchMode m_mode = platform::StretchMode::kColorOnColor;
};

TEST_F(DrawTest, EqualSizeDrawsPixelForPixelWithCornersInAnyOrder) {
    CvvImage image;
    image.CopyFrom(Picture(8, 6), -1);
    for (const platform::Rect& rect : {platform::Rect{2, 3, 10, 9}, platform::Rect{10, 9, 2, 3}}) {
        Draw(image, rect);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(At(2 + x, 3 + y), FromBgr(10 * x, 10 * y, 7)) << x << "," << y;
            }
        }
        EXPECT_EQ(At(1, 3), kUntouched);
        EXPECT_EQ(At(10, 3), kUntouched);
        EXPECT_EQ(At(2, 9), kUntouched);
    }
}

TEST_F(DrawTest, ShrinkingAveragesSmoothly) {
    CvvImage image;
    image.CopyFrom(Picture(20, 16), -1);
    Draw(image, {0, 0, 10, 8});
    EXPECT_EQ(m_mode, platform::StretchMode::kHalftone);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(At(x, y), FromBgr(20 * x + 5, 20 * y + 5, 7)) << x << "," << y;
        }
    }
    EXPECT_EQ(At(10, 0), kUntouched);
}

// Stripes one pixel wide shrunk by fractional factors of two or more (a preview cell of a camera)
// turn grey: each cell pixel averages the stripes it covers, never picks one or beats with them.
TEST_F(DrawTest, ShrinkingByFractionalFactorsAveragesAway) {
    cv::Mat stripes(48, 64, CV_8UC3);
    for (int x = 0; x < stripes.cols; ++x) {
        stripes.col(x).setTo(cv::Scalar::all(x % 2 == 0 ? 0 : 250));
    }
    CvvImage image;
    image.CopyFrom(stripes, -1);
    // A cell of a little under half the width takes two stripes a pixel; one of a third, three.
    const std::pair<platform::Rect, int> cases[] = {{{0, 0, 31, 23}, 15}, {{0, 0, 21, 15}, 45}};
    for (const auto& [rect, tolerance] : cases) {
        Draw(image, rect);
        EXPECT_EQ(m_mode, platform::StretchMode::kHalftone);
        for (int y = 0; y < rect.bottom; ++y) {
            for (int x = 0; x < rect.right; ++x) {
                ASSERT_NEAR(qRed(At(x, y)), 125, tolerance) << rect.right << ": " << x << "," << y;
            }
        }
    }
}

TEST_F(DrawTest, EnlargingRepeatsNearestPixels) {
    CvvImage image;
    image.CopyFrom(Picture(20, 16), -1);
    Draw(image, {0, 0, 40, 32});
    EXPECT_EQ(m_mode, platform::StretchMode::kColorOnColor);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(At(x, y), FromBgr(10 * (x / 2), 10 * (y / 2), 7)) << x << "," << y;
        }
    }
}

TEST_F(DrawTest, OnlyTheWidthsChooseTheStretchMode) {
    CvvImage image;
    image.CopyFrom(Picture(20, 16), -1);
    Draw(image, {0, 0, 10, 32});
    EXPECT_EQ(m_mode, platform::StretchMode::kHalftone);
    Draw(image, {0, 0, 20, 8});
    EXPECT_EQ(m_mode, platform::StretchMode::kColorOnColor);
}

TEST_F(DrawTest, BottomLeftOriginIsDrawnFlipped) {
    CvvImage image;
    image.CopyFrom(CvvImage::Source(Picture(8, 6), 1), -1);
    Draw(image, {0, 0, 8, 6});
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(At(x, y), FromBgr(10 * x, 10 * (5 - y), 7)) << x << "," << y;
        }
    }
    Draw(image, {0, 0, 16, 12});
    EXPECT_EQ(At(0, 0), FromBgr(0, 50, 7));
    EXPECT_EQ(At(15, 11), FromBgr(70, 0, 7));
}

TEST_F(DrawTest, GreyImagesUseTheGreyTable) {
    cv::Mat grey(6, 8, CV_8UC1);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            grey.at<uchar>(y, x) = static_cast<uchar>(30 * y + x);
        }
    }
    CvvImage image;
    image.CopyFrom(grey, -1);
    ASSERT_EQ(image.GetBitsPerPixel(), 8);
    Draw(image, {0, 0, 8, 6});
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int v = 30 * y + x;
            ASSERT_EQ(At(x, y), qRgb(v, v, v)) << x << "," << y;
        }
    }
    Draw(image, {0, 0, 16, 12});
    EXPECT_EQ(At(15, 11), qRgb(157, 157, 157));
}

TEST_F(DrawTest, ThirtyTwoBitImagesIgnoreTheFourthByte) {
    CvvImage image;
    ASSERT_TRUE(image.Create(4, 4, 32, 0));
    image.Fill(0x00332211);
    Draw(image, {0, 0, 4, 4});
    EXPECT_EQ(At(3, 3), FromBgr(0x11, 0x22, 0x33));
}

TEST_F(DrawTest, DrawsOnlyTheRegionOfInterest) {
    CvvImage image;
    image.CopyFrom(Picture(20, 16), -1);
    image.SetRegion(cv::Rect(4, 2, 6, 5));
    Draw(image, {1, 1, 7, 6});
    EXPECT_EQ(At(1, 1), FromBgr(40, 20, 7));
    EXPECT_EQ(At(6, 5), FromBgr(90, 60, 7));
    EXPECT_EQ(At(7, 1), kUntouched);
    Draw(image, {0, 0, 12, 10});
    EXPECT_EQ(At(11, 9), FromBgr(90, 60, 7));
}

TEST_F(DrawTest, DrawAtClampsTheSourceOrigin) {
    CvvImage image;
    image.CopyFrom(Picture(8, 6), -1);
    m_target = QImage(16, 16, QImage::Format_RGB32);
    m_target.fill(kUntouched);
    {
        platform::DeviceContext dc(m_target);
        // Past the right edge: the last column, one pixel wide.
        image.DrawAt(dc, 0, 0, 5, 5, 100, 0);
        // Negative origin starts at 0; the size is cut to the picture.
        image.DrawAt(dc, 4, 4, 50, 50, -3, -3);
    }
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(At(0, y), FromBgr(70, 10 * y, 7));
        EXPECT_EQ(At(1, y), kUntouched);
    }
    EXPECT_EQ(At(4, 4), FromBgr(0, 0, 7));
    EXPECT_EQ(At(11, 9), FromBgr(70, 50, 7));
    EXPECT_EQ(At(12, 9), kUntouched);
    EXPECT_EQ(At(11, 10), kUntouched);
}

TEST_F(DrawTest, NothingIsDrawnWithoutImageOrRectangle) {
    CvvImage empty;
    Draw(empty, {0, 0, 10, 10});
    EXPECT_EQ(At(0, 0), kUntouched);
    CvvImage image;
    image.CopyFrom(Picture(8, 6), -1);
    platform::DeviceContext dc(m_target);
    image.DrawToRect(dc, nullptr);
    EXPECT_EQ(At(0, 0), kUntouched);
}

TEST(DeviceContextTest, DrawsThroughTheCallersPainterAndItsTransform) {
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(kUntouched);
    {
        QPainter painter(&target);
        painter.translate(5, 5);
        platform::DeviceContext dc(painter);
        CvvImage image;
        image.CopyFrom(Picture(4, 4), -1);
        const platform::Rect rect{0, 0, 4, 4};
        image.DrawToRect(dc, &rect);
    }
    EXPECT_EQ(target.pixel(5, 5), FromBgr(0, 0, 7));
    EXPECT_EQ(target.pixel(8, 8), FromBgr(30, 30, 7));
    EXPECT_EQ(target.pixel(4, 4), kUntouched);
}

TEST(DeviceContextTest, RefusesSourcesOutsideTheBitmap) {
    QImage target(8, 8, QImage::Format_RGB32);
    target.fill(kUntouched);
    platform::DeviceContext dc(target);
    const cv::Mat bits = Picture(4, 4);
    EXPECT_FALSE(dc.StretchDIBits(0, 0, 8, 8, 2, 2, 4, 4, {bits, false}));
    EXPECT_FALSE(dc.StretchDIBits(0, 0, 0, 8, 0, 0, 4, 4, {bits, false}));
    EXPECT_FALSE(dc.SetDIBitsToDevice(0, 0, 4, 4, 0, 0, {cv::Mat(4, 4, CV_16UC1), false}));
    EXPECT_TRUE(dc.SetDIBitsToDevice(0, 0, 8, 8, 2, 2, {bits, false}));
    EXPECT_EQ(target.pixel(0, 0), FromBgr(20, 20, 7));
    EXPECT_EQ(target.pixel(2, 0), kUntouched);
}

// Into 32-bit images the pixels are written directly, into others through a painter: the
// picture is the same either way, cut at the image's edges, and a painter's earlier drawing
// stays underneath.
TEST(DeviceContextTest, EveryImageFormatGetsTheSamePixelsCutAtItsEdges) {
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
          QImage::Format_RGB888, QImage::Format_BGR888}) {
        QImage target(12, 10, format);
        target.fill(kUntouched);
        {
            platform::DeviceContext dc(target);
            dc.Painter().fillRect(0, 0, 2, 2, QColor(1, 2, 3));
            // 8 x 6 at (8, 6): only its top-left 4 x 4 lies inside.
            EXPECT_TRUE(dc.SetDIBitsToDevice(8, 6, 8, 6, 0, 0, {Picture(8, 6), false}));
            // Shrunk by two into the top-left corner, over part of the painter's square.
            EXPECT_TRUE(dc.StretchDIBits(1, 1, 4, 3, 0, 0, 8, 6, {Picture(8, 6), false}));
            // Hanging off the top-left corner.
            EXPECT_TRUE(dc.SetDIBitsToDevice(-2, 7, 4, 4, 0, 0, {Picture(4, 4), false}));
        }
        SCOPED_TRACE(format);
        EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
        EXPECT_EQ(target.pixel(8, 6), FromBgr(0, 0, 7));
        EXPECT_EQ(target.pixel(11, 9), FromBgr(30, 30, 7));
        EXPECT_EQ(target.pixel(7, 6), kUntouched);
        EXPECT_EQ(target.pixel(1, 1), FromBgr(0, 0, 7));
        EXPECT_EQ(target.pixel(4, 3), FromBgr(60, 40, 7));
        EXPECT_EQ(target.pixel(0, 7), FromBgr(20, 0, 7));
        EXPECT_EQ(target.pixel(1, 9), FromBgr(30, 20, 7));
        EXPECT_EQ(target.pixel(2, 7), kUntouched);
    }
}

TEST(ShowInWindowTest, ShowsTheImageInOneWindowOfThatName) {
    CvvImage image;
    image.CopyFrom(Picture(8, 6), -1);
    image.ShowInWindow("preview");
    image.ShowInWindow("preview");
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "preview") {
            ++windows;
            EXPECT_EQ(widget->windowTitle(), "preview");
            EXPECT_TRUE(widget->isVisible());
            widget->close();
        }
    }
    EXPECT_EQ(windows, 1);
}

}  // namespace
