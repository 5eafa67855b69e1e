#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/FfmpegPtr.h"

// How the colour planes of a picture are halved: across (4:2:2), or across and down (4:2:0).
enum class ChromaLayout { k420, k422 };

// A picture's grey levels: its luma plane, viewed with its own stride.
struct GreyPlane {
    cv::Mat levels;           // CV_8UC1
    bool videoRange = false;  // levels run from 16 to 235 rather than from 0 to 255
};

// A picture as decoders deliver it: an 8-bit luma plane and two chroma planes halved across
// (4:2:2) or across and down (4:2:0), in video range (16-235) or full range (0-255). The planes
// live in reference-counted buffers: copying a frame shares them, so a picture travels from the
// decoder to the encoder without its pixels being copied. Whoever draws into a frame first makes
// it writable, which copies the planes only while another frame shares them.
class YuvFrame {
  public:
    YuvFrame() = default;
    YuvFrame(const YuvFrame& other);
    YuvFrame& operator=(const YuvFrame& other);
    YuvFrame(YuvFrame&& other) noexcept = default;
    YuvFrame& operator=(YuvFrame&& other) noexcept = default;
    ~YuvFrame() = default;

    void Swap(YuvFrame& other) noexcept { m_frame.swap(other.m_frame); }

    bool Empty() const;
    cv::Size Size() const;
    ChromaLayout Layout() const;
    bool FullRange() const;

    // Views of the planes, with the frame's strides. Writing through them changes every frame
    // that shares the planes: make the frame writable first.
    cv::Mat Y() const;
    cv::Mat U() const;
    cv::Mat V() const;
    GreyPlane Grey() const { return {Y(), !FullRange()}; }

    // Gives the frame planes of that shape, keeping its own when it has them unshared already;
    // the pixels are undefined. False when the planes cannot be had.
    bool Allocate(cv::Size size, ChromaLayout layout, bool fullRange);
    // Makes the planes the frame's own, copying them while they are shared. False when out of
    // memory (the frame is then left as it was).
    bool MakeWritable();
    // True when no other frame shares the planes.
    bool Writable() const;
    void Release();

    // Takes a decoded picture, moving its references out of `decoded`. False (and this frame
    // left as it was) for anything but 8-bit planar 4:2:0 or 4:2:2.
    bool Take(AVFrame& decoded);
    // The picture for FFmpeg's own use; null when empty. Its format is yuv420p or yuv422p, the
    // range in color_range.
    const AVFrame* Av() const { return m_frame.get(); }

  private:
    AVFrame* Writer();

    ffmpeg::FramePtr m_frame;
};

// The ITU-R BT.601 values of a BGR colour in the frame's range: luma, then the blue and red
// differences.
cv::Scalar YuvOf(const cv::Scalar& bgr, bool fullRange);
