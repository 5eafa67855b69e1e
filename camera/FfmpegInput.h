#pragma once

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>

#include <opencv2/core/mat.hpp>

#include "camera/BgrConverter.h"
#include "platform/FfmpegPtr.h"

// A video file or network address read through FFmpeg: its first video stream, decoded to 8-bit
// BGR. Every call that may block gives up at its time-out or as soon as the stop token is
// triggered, so the thread that reads is never stuck on a silent server.
class FfmpegInput {
  public:
    FfmpegInput(std::stop_token stop, std::chrono::milliseconds openTimeout,
                std::chrono::milliseconds readTimeout);
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    // Opens the address and its decoder; false on failure.
    bool Open(const std::string& address);
    // The next picture; false at the end, on an error, a time-out or a stop.
    bool Read(cv::Mat& bgr);
    // The stream's frame rate, or 0 when it does not say.
    double FramesPerSecond() const { return m_fps; }

  private:
    static int Interrupted(void* self);
    void ArmDeadline(std::chrono::milliseconds timeout);
    bool Convert(const AVFrame& frame, cv::Mat& bgr);
    bool ReceiveFrame(cv::Mat& bgr);

    std::stop_token m_stop;
    std::chrono::milliseconds m_openTimeout;
    std::chrono::milliseconds m_readTimeout;
    std::atomic<int64_t> m_deadlineNs{0};
    ffmpeg::InputContextPtr m_format;
    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::FramePtr m_frame;
    ffmpeg::PacketPtr m_packet;
    BgrConverter m_converter;
    int m_stream = -1;
    double m_fps = 0;
    bool m_draining = false;
};
