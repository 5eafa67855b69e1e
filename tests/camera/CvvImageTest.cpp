#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "camera/CvvImage.h"
#include "support/CameraTestFiles.h"

namespace {

// A picture whose every pixel tells its position: B = x, G = y, R = 7.
cv::Mat PositionPicture(int width, int height) {
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x), static_cast<uchar>(y), 7);
        }
    }
    return m;
}

struct CreateRefusal {
    const char* what;
    int width, height, bpp, origin;
};

class CreateRefusalTest : public ::testing::TestWithParam<CreateRefusal> {};

TEST_P(CreateRefusalTest, KeepsTheHeldImage) {
    CvvImage image;
    ASSERT_TRUE(image.Create(32, 16, 24, 0));
    const uchar* before = image.GetHeldImage()->data;
    const CreateRefusal& c = GetParam();
    EXPECT_FALSE(image.Create(c.width, c.height, c.bpp, c.origin)) << c.what;
    ASSERT_NE(image.GetHeldImage(), nullptr);
    EXPECT_EQ(image.GetHeldImage()->data, before);
    EXPECT_EQ(image.GetHeldImage()->cols, 32);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
}

INSTANTIATE_TEST_SUITE_P(Refusals, CreateRefusalTest,
                         ::testing::Values(CreateRefusal{"16 bits", 10, 10, 16, 0},
                                           CreateRefusal{"width 10000", 10000, 10, 8, 0},
                                           CreateRefusal{"height 10000", 10, 10000, 8, 0},
                                           CreateRefusal{"negative width", -1, 10, 24, 0},
                                           CreateRefusal{"negative height", 10, -5, 32, 0},
                                           CreateRefusal{"origin 2", 10, 10, 8, 2}));

TEST(CvvImageCreate, ReusesAMatchingImageAndOnlyChangesItsOrigin) {
    CvvImage image;
    EXPECT_EQ(image.GetBitsPerPixel(), 0);
    ASSERT_TRUE(image.Create(9999, 1, 8, 0));
    ASSERT_TRUE(image.Create(64, 48, 32, 0));
    const uchar* data = image.GetHeldImage()->data;
    ASSERT_TRUE(image.Create(64, 48, 32, 1));
    EXPECT_EQ(image.GetHeldImage()->data, data);
    EXPECT_EQ(image.GetOrigin(), 1);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    ASSERT_TRUE(image.Create(64, 48, 8, 0));
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetOrigin(), 0);
}

struct ColourCase {
    int sourceChannels;
    int colorMode;
    int expectedBpp;
};

class CopyColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(CopyColourTest, ConvertsToTheColourMode) {
    const ColourCase& c = GetParam();
    cv::Mat source(6, 8, CV_8UC(c.sourceChannels), cv::Scalar(30, 60, 90, 120));
    CvvImage image;
    image.CopyFrom(source, c.colorMode);
    ASSERT_NE(image.GetHeldImage(), nullptr);
    EXPECT_EQ(image.GetBitsPerPixel(), c.expectedBpp);
    EXPECT_EQ(image.GetHeldImage()->size(), source.size());
    // The caller's image is never touched.
    EXPECT_EQ(source.at<uchar>(0, 0), 30);
    const cv::Mat& held = *image.GetHeldImage();
    if (c.sourceChannels == c.expectedBpp / 8) {
        EXPECT_EQ(cv::norm(held, source, cv::NORM_INF), 0);
    } else if (c.expectedBpp == 24) {
        EXPECT_EQ(held.at<cv::Vec3b>(5, 7), cv::Vec3b(30, 30, 30));
    } else {
        // Grey from BGR: 0.114 B + 0.587 G + 0.299 R.
        EXPECT_NEAR(held.at<uchar>(5, 7), 0.114 * 30 + 0.587 * 60 + 0.299 * 90, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CopyColourTest,
                         ::testing::Values(ColourCase{3, -1, 24}, ColourCase{1, -1, 8},
                                           ColourCase{1, 1, 24}, ColourCase{4, -1, 32},
                                           ColourCase{3, 0, 8}, ColourCase{4, 0, 8},
                                           ColourCase{3, 5, 24}, ColourCase{1, 0, 8}));

TEST(CvvImageCopy, CopiesOnlyTheRegionOfInterest) {
    const cv::Mat source = PositionPicture(40, 30);
    CvvImage image;
    image.CopyFrom(CvvImage::Source(source, 1, cv::Rect(5, 6, 10, 4)), -1);
    ASSERT_NE(image.GetHeldImage(), nullptr);
    const cv::Mat& held = *image.GetHeldImage();
    EXPECT_EQ(held.size(), cv::Size(10, 4));
    EXPECT_EQ(held.at<cv::Vec3b>(0, 0), cv::Vec3b(5, 6, 7));
    EXPECT_EQ(held.at<cv::Vec3b>(3, 9), cv::Vec3b(14, 9, 7));
    EXPECT_EQ(image.GetOrigin(), 1);
}

TEST(CvvImageCopy, IgnoresUnusableSources) {
    CvvImage image;
    image.CopyFrom(cv::Mat(), -1);
    EXPECT_EQ(image.GetHeldImage(), nullptr);
    image.CopyFrom(cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(1)), -1);
    EXPECT_EQ(image.GetHeldImage(), nullptr);
    image.CopyFrom(cv::Mat(4, 4, CV_8UC2, cv::Scalar::all(1)), -1);
    EXPECT_EQ(image.GetHeldImage(), nullptr);
    image.CopyFrom(CvvImage::Source(cv::Mat(4, 4, CV_8UC3), 0, cv::Rect(10, 10, 2, 2)), -1);
    EXPECT_EQ(image.GetHeldImage(), nullptr);
    CvvImage empty;
    image.CopyFrom(empty, -1);
    EXPECT_EQ(image.GetHeldImage(), nullptr);
}

TEST(CvvImageCopy, HolderFormCopiesTheOtherHoldersRegionAndReusesMemory) {
    CvvImage first;
    first.CopyFrom(PositionPicture(20, 20), -1);
    first.SetRegion(cv::Rect(2, 3, 4, 5));
    CvvImage second;
    second.CopyFrom(first, 0);
    ASSERT_NE(second.GetHeldImage(), nullptr);
    EXPECT_EQ(second.GetHeldImage()->size(), cv::Size(4, 5));
    EXPECT_EQ(second.GetBitsPerPixel(), 8);

    // Same-sized frames reuse the held memory, frame after frame.
    CvvImage holder;
    holder.CopyFrom(PositionPicture(16, 8), -1);
    const uchar* data = holder.GetHeldImage()->data;
    holder.CopyFrom(PositionPicture(16, 8), -1);
    EXPECT_EQ(holder.GetHeldImage()->data, data);
}

TEST(CvvImageFill, SpreadsTheColourBytesLowestFirst) {
    CvvImage image;
    ASSERT_TRUE(image.Create(3, 2, 32, 0));
    image.Fill(0x44332211);
    EXPECT_EQ(image.GetHeldImage()->at<cv::Vec4b>(1, 2), cv::Vec4b(0x11, 0x22, 0x33, 0x44));
    ASSERT_TRUE(image.Create(3, 2, 24, 0));
    image.Fill(0x0000FF);
    EXPECT_EQ(image.GetHeldImage()->at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));
    CvvImage empty;
    empty.Fill(5);
    EXPECT_EQ(empty.GetHeldImage(), nullptr);
}

class CvvImageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        m_picture = PositionPicture(100, 80);
        ASSERT_TRUE(cv::imwrite(Picture(), m_picture));
    }
    std::string Picture() const { return m_dir.File("picture.png"); }

    TempDir m_dir;
    cv::Mat m_picture;
};

TEST_F(CvvImageFiles, LoadKeepsOrConvertsColour) {
    CvvImage image;
    EXPECT_FALSE(image.Load(m_dir.File("missing.png"), -1));
    EXPECT_EQ(image.GetHeldImage(), nullptr);
    ASSERT_TRUE(image.Load(Picture(), -1));
    EXPECT_EQ(cv::norm(*image.GetHeldImage(), m_picture, cv::NORM_INF), 0);
    ASSERT_TRUE(image.Load(Picture(), 0));
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
}

struct RegionCase {
    const char* what;
    cv::Rect region;
    bool loads;
    cv::Rect expected;  // part of the picture held afterwards
};

class LoadRegionTest : public CvvImageFiles, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(LoadRegionTest, ClipsToThePicture) {
    const RegionCase& c = GetParam();
    CvvImage image;
    ASSERT_EQ(image.LoadRegion(Picture(), -1, c.region), c.loads) << c.what;
    if (!c.loads) {
        return;
    }
    ASSERT_NE(image.GetHeldImage(), nullptr);
    EXPECT_EQ(cv::norm(*image.GetHeldImage(), m_picture(c.expected), cv::NORM_INF), 0) << c.what;

    // The window-rectangle form is the same region by its edges.
    CvvImage byEdges;
    const platform::Rect edges{c.region.x, c.region.y, c.region.x + c.region.width,
                               c.region.y + c.region.height};
    ASSERT_TRUE(byEdges.LoadRegion(Picture(), -1, edges));
    EXPECT_EQ(byEdges.GetHeldImage()->size(), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Regions, LoadRegionTest,
    ::testing::Values(RegionCase{"inside", {10, 20, 30, 15}, true, {10, 20, 30, 15}},
                      RegionCase{"top-left overhang", {-10, -10, 50, 50}, true, {0, 0, 40, 40}},
                      RegionCase{"bottom-right overhang", {90, 70, 50, 50}, true, {90, 70, 10, 10}},
                      RegionCase{"zero width means whole", {5, 5, 0, 10}, true, {0, 0, 100, 80}},
                      RegionCase{"right of the picture", {101, 0, 5, 5}, false, {}},
                      RegionCase{"above the picture", {0, -20, 5, 10}, false, {}},
                      RegionCase{"only touching the edge", {100, 0, 5, 5}, false, {}},
                      RegionCase{"negative width", {0, 0, -5, 5}, false, {}}));

TEST_F(CvvImageFiles, SaveWritesTheRegionUpright) {
    CvvImage image;
    EXPECT_FALSE(image.Save(m_dir.File("nothing.png")));
    image.CopyFrom(CvvImage::Source(m_picture, 1), -1);
    image.SetRegion(cv::Rect(0, 0, 100, 10));
    ASSERT_TRUE(image.Save(m_dir.File("saved.png")));
    const cv::Mat saved = cv::imread(m_dir.File("saved.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.size(), cv::Size(100, 10));
    // Bottom-left origin: the first memory row is the bottom of the picture.
    EXPECT_EQ(saved.at<cv::Vec3b>(9, 3), cv::Vec3b(3, 0, 7));
    EXPECT_TRUE(image.Save(m_dir.File("unknown.extension")));
}

}  // namespace
