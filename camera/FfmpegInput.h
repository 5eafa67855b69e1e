#pragma once

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>

#include "camera/PictureScaler.h"
#include "camera/YuvFrame.h"
#include "platform/FfmpegPtr.h"

// A video file or network address read through FFmpeg: its first video stream, decoded into the
// decoder's own planes (pictures of other formats are converted to 4:2:0). Every call that may
// block gives up at its time-out or as soon as the stop token is triggered, so the thread that
// reads is never stuck on a silent server.
class ReducedDecode;

class FfmpegInput {
  public:
    FfmpegInput(std::stop_token stop, std::chrono::milliseconds openTimeout,
                std::chrono::milliseconds readTimeout);
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    // Opens the address and its decoder; false on failure.
    bool Open(const std::string& address);
    // The next picture, moved into `frame`; false at the end, on an error, a time-out or a stop.
    // With `reduced`, a picture of `full` size it can decode reduced is decoded there instead.
    bool Read(YuvFrame& frame, ReducedDecode* reduced = nullptr, cv::Size full = {});
    // The parameters of the stream being decoded; null before Open succeeded.
    const AVCodecParameters* Parameters() const;
    // The stream's frame rate, or 0 when it does not say.
    double FramesPerSecond() const { return m_fps; }

  private:
    static int Interrupted(void* self);
    void ArmDeadline(std::chrono::milliseconds timeout);
    bool ReceiveFrame(YuvFrame& frame);

    std::stop_token m_stop;
    std::chrono::milliseconds m_openTimeout;
    std::chrono::milliseconds m_readTimeout;
    std::atomic<int64_t> m_deadlineNs{0};
    ffmpeg::InputContextPtr m_format;
    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::FramePtr m_frame;
    ffmpeg::PacketPtr m_packet;
    PictureScaler m_scaler;  // for pictures in other formats
    int m_stream = -1;
    double m_fps = 0;
    bool m_draining = false;
};
