#pragma once

#include <opencv2/core/mat.hpp>

#include "camera/YuvFrame.h"
#include "platform/FfmpegPtr.h"

// Converts pictures between formats and sizes with libswscale, keeping its context while the
// shapes hold. One thread at a time uses an instance.
class PictureScaler {
  public:
    // How pictures are resampled: bilinear over all the source pixels a target pixel covers
    // (smooth at any shrink), bilinear between the two nearest (as fast as it gets, and smooth
    // enough while shrinking by less than half), or the nearest pixel.
    enum class Filter { kBilinear, kNearBilinear, kNearest };

    // The frame as 8-bit BGR at its own size, written into `bgr` (reused while the size holds).
    bool ToBgr(const YuvFrame& frame, cv::Mat& bgr);
    // The BGR picture as 4:2:0 planes in video range at its own size.
    bool ToPlanes(const cv::Mat& bgr, YuvFrame& frame);
    // A decoded picture of any format as 4:2:0 planes in video range at its own size.
    bool ToPlanes(const AVFrame& picture, YuvFrame& frame);
    // The frame at another size, in its own layout and range.
    bool Resize(const YuvFrame& from, cv::Size size, YuvFrame& to);
    // The frame scaled to `size` as 4:2:0 planes in its own range, written into the top-left of
    // `into`, whose 4:2:0 planes in that range are at least that large.
    bool ScaleInto(const YuvFrame& from, cv::Size size, Filter filter, YuvFrame& into);
    // The frame as 32-bit BGRX (the fourth byte 255) at the target's size, written into its
    // pixels: `bgrx` is CV_8UC4 and keeps its memory. At the frame's own size with even sides
    // this is a conversion alone, several times cheaper than one that also scales; a width that
    // is a multiple of 16 saves a copy.
    bool ToBgrx(const YuvFrame& frame, cv::Mat& bgrx, Filter filter);
    // The frame as 4:2:0 planes in video range at the picture's size, written into its buffers.
    bool ToVideo420(const YuvFrame& frame, AVFrame& picture);

  private:
    struct Shape {
        int srcWidth = 0;
        int srcHeight = 0;
        int srcFormat = -1;
        bool srcFull = false;
        int dstWidth = 0;
        int dstHeight = 0;
        int dstFormat = -1;
        bool dstFull = false;
        int flags = 0;
        bool operator==(const Shape&) const = default;
    };

    bool Run(const Shape& shape, const uint8_t* const src[], const int srcStride[],
             uint8_t* const dst[], const int dstStride[]);
    bool FromFrame(const YuvFrame& frame, int dstWidth, int dstHeight, AVPixelFormat dstFormat,
                   bool dstFull, int flags, uint8_t* const dst[], const int dstStride[]);
    bool ToPacked(const YuvFrame& frame, cv::Mat& packed, AVPixelFormat format, int flags);

    ffmpeg::SwsPtr m_context;
    Shape m_shape;
    cv::Mat m_padded;  // for packed pictures of widths the converters overrun
};
