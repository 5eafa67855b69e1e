#pragma once

#include <memory>
#include <string>

#include <opencv2/core/types.hpp>

#include "camera/JpegDecoder.h"
#include "camera/PictureScaler.h"
#include "camera/YuvFrame.h"

// The FFmpeg lowres at which a picture of `full` size still gives at least `least` each way: 3
// (an eighth) or 1 (a half); 0 (in full) while `least` is empty, and whenever the reduced size
// would not divide the picture evenly.
int LowresFor(cv::Size full, cv::Size least);

// Decodes the pictures of one MJPEG source that are only seen small (in a cell, or by the
// activity score) at reduced size, each keeping its JPEG so it can still be had in full. The
// thread that decodes the source uses it, beside the source's own decoder for the full pictures.
// Where a reduced decode is not to be had (another codec, a size reduction does not divide, a
// decoder refusing lowres, a picture it cannot decode) the caller decodes in full; the log says
// so once.
class ReducedDecode {
  public:
    // `source` names it in the log (no secret in it).
    explicit ReducedDecode(std::string source);
    ~ReducedDecode();
    ReducedDecode(const ReducedDecode&) = delete;
    ReducedDecode& operator=(const ReducedDecode&) = delete;

    // The pictures come from a stream with these parameters from now on (opened again, say);
    // none for a camera's bare JPEG pictures.
    void SetStream(const AVCodecParameters* parameters);
    // The smallest size pictures not decoded in full must have; empty decodes every one in full.
    void SetLeast(cv::Size least) { m_least = least; }
    cv::Size Least() const { return m_least; }

    // Decodes `packet`, a picture of `full` size, reduced as far as the least size allows.
    // False when it is to be decoded in full instead (nothing to reduce, or it cannot be).
    bool Decode(const AVPacket& packet, cv::Size full, YuvFrame& frame);
    // The same for a camera's JPEG in `bytes`, copied first.
    bool Decode(const uint8_t* bytes, size_t size, cv::Size full, YuvFrame& frame);

  private:
    void Refuse(const char* why);
    // The lowres for a picture of `full` size now; 0 to decode it in full, said once where
    // the source can never be reduced.
    int Choose(cv::Size full);

    bool m_toldNotMjpeg = false;
    bool m_toldOdd = false;
    bool m_notMjpeg = false;  // the stream's pictures are of another codec
    const std::string m_source;
    std::shared_ptr<const AVCodecParameters> m_parameters;  // copied, for the full decodes
    cv::Size m_least;
    std::unique_ptr<JpegDecoder> m_decoder;  // at the lowres in use
    ffmpeg::PacketPtr m_packet;              // a camera's JPEG, padded
    bool m_refused = false;                  // no reduced decode for this source
};

// Makes pictures decoded at reduced size whole, on the thread that needs them in full: decodes
// the JPEG a picture kept in full, scaling the reduced planes up only should that fail. One
// thread at a time uses an instance.
class FullDecode {
  public:
    // A picture at full size is left as it is. False when the picture cannot be had at all.
    bool MakeFull(YuvFrame& frame);

  private:
    std::unique_ptr<JpegDecoder> m_decoder;
    std::shared_ptr<const AVCodecParameters> m_madeFor;  // the stream m_decoder was made for
    YuvFrame m_full;
    PictureScaler m_scaler;
};
