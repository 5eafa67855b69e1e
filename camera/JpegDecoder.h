#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/PictureScaler.h"
#include "camera/YuvFrame.h"
#include "platform/FfmpegPtr.h"

// Decodes the JPEG pictures of an MJPEG camera or stream into their own planes (FFmpeg's
// decoder, one thread), in full or reduced by 2, 4 or 8 each way (FFmpeg's lowres, which
// leaves out the finer detail of each block instead of scaling afterwards). One thread at a
// time uses an instance.
class JpegDecoder {
  public:
    // `lowres` 0 decodes in full, 1 to 3 at half, a quarter or an eighth; `parameters` are the
    // stream's, none for a camera's bare JPEG pictures.
    explicit JpegDecoder(int lowres = 0, const AVCodecParameters* parameters = nullptr);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // False when the decoder could not be opened at the reduction asked for.
    bool Usable() const { return m_codec != nullptr; }
    int Lowres() const { return m_lowres; }

    // The picture in `bytes`, put into `frame`; false when it cannot be decoded or is larger
    // than any camera's.
    bool Decode(const uint8_t* bytes, size_t size, YuvFrame& frame);
    // The same for a picture already in a (padded) packet.
    bool Decode(const AVPacket& packet, YuvFrame& frame);
    // The full size of the last picture decoded: a reduced picture's own size before reduction.
    cv::Size FullSize() const;

  private:
    const int m_lowres;
    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::FramePtr m_frame;
    PictureScaler m_scaler;  // for pictures that are not 4:2:0 or 4:2:2
};
