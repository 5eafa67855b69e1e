#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/PictureScaler.h"
#include "camera/YuvFrame.h"
#include "platform/FfmpegPtr.h"

// Decodes the JPEG pictures of an MJPEG camera into their own planes (FFmpeg's decoder, one
// thread). One thread at a time uses an instance.
class JpegDecoder {
  public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The picture in `bytes`, put into `frame`; false when it cannot be decoded or is larger
    // than any camera's.
    bool Decode(const uint8_t* bytes, size_t size, YuvFrame& frame);

  private:
    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::FramePtr m_frame;
    PictureScaler m_scaler;  // for pictures that are not 4:2:0 or 4:2:2
};
