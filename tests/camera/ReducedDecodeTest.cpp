// Pictures decoded at reduced size for what only sees them small, and whole again where they are
// needed in full.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/FfmpegInput.h"
#include "camera/JpegDecoder.h"
#include "camera/PictureScaler.h"
#include "camera/ReducedDecode.h"
#include "support/FacePhoto.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

const cv::Size kVga(640, 480);

// A photograph at 640 x 480: detail in every block, so a wrong decode shows.
cv::Mat Photograph() {
    cv::Mat picture;
    cv::resize(FacePicture(), picture, kVga, 0, 0, cv::INTER_AREA);
    return picture;
}

// A JPEG as a network camera sends it (colour halved across and down) or as a USB camera does
// (halved across only), made by FFmpeg's own encoder.
std::vector<uint8_t> Jpeg(const cv::Mat& bgr, ChromaLayout layout) {
    YuvFrame planes;
    if (!PictureScaler().ToPlanes(bgr, planes)) {
        return {};
    }
    YuvFrame full;
    if (!full.Allocate(bgr.size(), layout, true)) {
        return {};
    }
    // Levels of the full range, as JPEG has them; chroma repeated down for 4:2:2.
    cv::Mat levels;
    cv::cvtColor(bgr, levels, cv::COLOR_BGR2YCrCb);
    cv::Mat channels[3];
    cv::split(levels, channels);
    channels[0].copyTo(full.Y());
    cv::Mat u;
    cv::Mat v;
    cv::resize(channels[2], u, full.U().size(), 0, 0, cv::INTER_AREA);
    cv::resize(channels[1], v, full.V().size(), 0, 0, cv::INTER_AREA);
    u.copyTo(full.U());
    v.copyTo(full.V());

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        return {};
    }
    context->width = bgr.cols;
    context->height = bgr.rows;
    context->pix_fmt = layout == ChromaLayout::k422 ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUVJ420P;
    context->time_base = {1, 25};
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return {};
    }
    ffmpeg::FramePtr frame(av_frame_alloc());
    av_frame_ref(frame.get(), full.Av());
    frame->format = context->pix_fmt;
    frame->quality = context->global_quality;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (avcodec_send_frame(context.get(), frame.get()) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0) {
        return {};
    }
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

// The largest difference of two planes.
double Worst(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size()) {
        return 1e9;
    }
    return cv::norm(a, b, cv::NORM_INF);
}

// The mean of each block of a plane.
cv::Mat BlockMeans(const cv::Mat& plane, cv::Size blocks) {
    cv::Mat means;
    cv::resize(plane, means, blocks, 0, 0, cv::INTER_AREA);
    return means;
}

struct ReduceCase {
    const char* what;
    cv::Size least;
    ChromaLayout layout;
    cv::Size decoded;  // empty: decoded in full
};

// Each picture is decoded as small as what sees it allows, keeps its JPEG and is decoded whole
// again from it to the very planes the full decode gives; reduced or not, every block keeps its
// mean, which is what the activity score reads.
TEST(ReducedDecode, APictureIsDecodedAsSmallAsItMayBeAndComesBackWholeExactly) {
    const ReduceCase cases[] = {
        {"a cell of half the frame", {320, 240}, ChromaLayout::k420, {320, 240}},
        {"a cell a little smaller", {319, 239}, ChromaLayout::k420, {320, 240}},
        {"a cell of half, a USB camera's JPEG", {320, 240}, ChromaLayout::k422, {320, 240}},
        // A quarter's decode would not keep the blocks' means: half the size it is.
        {"a cell of a quarter", {160, 120}, ChromaLayout::k420, {320, 240}},
        {"the activity score alone", {80, 60}, ChromaLayout::k420, {80, 60}},
        {"the activity score alone, a USB camera's JPEG", {80, 60}, ChromaLayout::k422, {80, 60}},
        {"a cell larger than half the frame", {321, 240}, ChromaLayout::k420, {}},
        {"nothing reduced", {}, ChromaLayout::k420, {}},
    };
    const cv::Mat photograph = Photograph();
    ASSERT_FALSE(photograph.empty());
    for (const ReduceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> jpeg = Jpeg(photograph, c.layout);
        ASSERT_FALSE(jpeg.empty());
        YuvFrame whole;
        ASSERT_TRUE(JpegDecoder().Decode(jpeg.data(), jpeg.size(), whole));
        ASSERT_EQ(whole.Size(), kVga);
        ASSERT_EQ(whole.Layout(), c.layout);

        ReducedDecode reduced("test");
        reduced.SetLeast(c.least);
        YuvFrame frame;
        const bool small = reduced.Decode(jpeg.data(), jpeg.size(), kVga, frame);
        if (c.decoded.empty()) {
            EXPECT_FALSE(small);
            continue;
        }
        ASSERT_TRUE(small);
        EXPECT_TRUE(frame.Reduced());
        EXPECT_EQ(frame.Size(), c.decoded);
        EXPECT_EQ(frame.FullSize(), kVga);
        EXPECT_EQ(frame.Layout(), c.layout);
        EXPECT_TRUE(frame.FullRange());

        const cv::Size blocks(80, 60);
        EXPECT_LE(Worst(BlockMeans(frame.Y(), blocks), BlockMeans(whole.Y(), blocks)), 2.0);

        // A copy shares the JPEG; made whole, it is the full decode to the last level.
        YuvFrame copy = frame;
        FullDecode full;
        ASSERT_TRUE(full.MakeFull(copy));
        EXPECT_FALSE(copy.Reduced());
        ASSERT_EQ(copy.Size(), kVga);
        EXPECT_EQ(Worst(copy.Y(), whole.Y()), 0.0);
        EXPECT_EQ(Worst(copy.U(), whole.U()), 0.0);
        EXPECT_EQ(Worst(copy.V(), whole.V()), 0.0);
        // The reduced frame it was copied from is still reduced.
        EXPECT_EQ(frame.Size(), c.decoded);
    }
}

// Count of the lines that say why pictures are decoded in full.
int FullDecodeNotes(const LogCapture& log) {
    const std::vector<std::string> lines = log.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("decoded in full") != std::string::npos;
    }));
}

// Where no reduced decode is to be had (pictures of another codec, a size that does not halve
// evenly) every picture is decoded in full, and the log says so once.
TEST(ReducedDecode, WhereNoReducedDecodeIsToBeHadEveryPictureIsDecodedInFullAndTheLogSaysSoOnce) {
    {
        SCOPED_TRACE("a file of MPEG-4 pictures");
        TempDir dir;
        const std::string path = dir.File("mpeg4.avi");
        {
            cv::VideoWriter writer(path, cv::CAP_FFMPEG,
                                   cv::VideoWriter::fourcc('F', 'M', 'P', '4'), 25.0, kVga);
            ASSERT_TRUE(writer.isOpened());
            const cv::Mat picture = Photograph();
            for (int k = 0; k < 10; ++k) {
                writer.write(picture);
            }
        }
        LogCapture log;
        std::stop_source stop;
        FfmpegInput input(stop.get_token(), std::chrono::seconds(5), std::chrono::seconds(5));
        ASSERT_TRUE(input.Open(path));
        ReducedDecode reduced("test");
        reduced.SetStream(input.Parameters());
        reduced.SetLeast({80, 60});
        YuvFrame frame;
        int frames = 0;
        while (input.Read(frame, &reduced, kVga)) {
            ++frames;
            EXPECT_FALSE(frame.Reduced());
            EXPECT_EQ(frame.Size(), kVga);
        }
        EXPECT_EQ(frames, 10);
        EXPECT_EQ(FullDecodeNotes(log), 1);
    }
    {
        SCOPED_TRACE("a camera's JPEG pictures of an odd size");
        const cv::Size odd(641, 481);
        cv::Mat picture;
        cv::resize(Photograph(), picture, odd);
        const std::vector<uint8_t> jpeg = Jpeg(picture, ChromaLayout::k422);
        ASSERT_FALSE(jpeg.empty());
        LogCapture log;
        ReducedDecode reduced("test");
        reduced.SetLeast({80, 60});
        for (int k = 0; k < 10; ++k) {
            YuvFrame frame;
            EXPECT_FALSE(reduced.Decode(jpeg.data(), jpeg.size(), odd, frame));
        }
        EXPECT_EQ(FullDecodeNotes(log), 1);
    }
}

}  // namespace
