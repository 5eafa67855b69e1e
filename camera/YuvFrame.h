#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>

#include "platform/FfmpegPtr.h"

// How the colour planes of a picture are halved: across (4:2:2), or across and down (4:2:0).
enum class ChromaLayout { k420, k422 };

// A picture's grey levels: its luma plane, viewed with its own stride.
struct GreyPlane {
    cv::Mat levels;           // CV_8UC1
    bool videoRange = false;  // levels run from 16 to 235 rather than from 0 to 255
};

// What a picture decoded at reduced size was decoded from: the compressed picture (a JPEG) with
// the parameters of its stream, and the size it has in full, so the full picture can be decoded
// when it is needed.
struct CompressedPicture {
    ffmpeg::PacketPtr packet;
    std::shared_ptr<const AVCodecParameters> parameters;  // none for a bare JPEG
    cv::Size fullSize;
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

    void Swap(YuvFrame& other) noexcept {
        m_frame.swap(other.m_frame);
        m_compressed.swap(other.m_compressed);
    }

    bool Empty() const;
    cv::Size Size() const;
    ChromaLayout Layout() const;
    bool FullRange() const;
    // A picture decoded at reduced size: Size() is the reduced size, FullSize() its own.
    bool Reduced() const { return m_compressed != nullptr; }
    cv::Size FullSize() const { return m_compressed ? m_compressed->fullSize : Size(); }
    // What a reduced picture was decoded from; null for a picture at full size.
    const CompressedPicture* Compressed() const { return m_compressed.get(); }
    // Marks the picture just taken from a decoder as decoded at reduced size from `compressed`.
    void SetCompressed(std::shared_ptr<const CompressedPicture> compressed) {
        m_compressed = std::move(compressed);
    }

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
    std::shared_ptr<const CompressedPicture> m_compressed;  // shared by the frames sharing planes
};

// The ITU-R BT.601 values of a BGR colour in the frame's range: luma, then the blue and red
// differences.
cv::Scalar YuvOf(const cv::Scalar& bgr, bool fullRange);
