#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

#include "camera/BgrConverter.h"
#include "platform/FfmpegPtr.h"

// Reads a recording back through FFmpeg for playing: frame by frame, or from any moment. The
// file is only read, so a recording still being written plays up to its last flushed frame and
// goes on being written undisturbed. One thread at a time.
class RecordingDecoder {
  public:
    RecordingDecoder();
    ~RecordingDecoder();
    RecordingDecoder(const RecordingDecoder&) = delete;
    RecordingDecoder& operator=(const RecordingDecoder&) = delete;

    // Opens the file's first video stream and its decoder; false on failure.
    bool Open(const std::string& path);
    // Frames a second (8 when the file does not say) and the length in seconds as the file's
    // header gives it (0 when unknown).
    double Fps() const { return m_fps; }
    double Duration() const { return m_duration; }

    // The picture on screen `seconds` after the start: the frame whose slot holds that moment,
    // or the last frame when the moment lies past the end. `time` is that frame's own start.
    // False when no frame could be decoded at all.
    bool Seek(double seconds, cv::Mat& bgr, double& time);
    // The frame after the last one given; false at the end of what has been written.
    bool Next(cv::Mat& bgr, double& time);

  private:
    // Decodes the next frame into m_frame; false at the end or on an error.
    bool DecodeNext();
    double FrameTime(const AVFrame& frame) const;

    ffmpeg::InputContextPtr m_format;
    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::FramePtr m_frame;
    ffmpeg::FramePtr m_last;
    ffmpeg::PacketPtr m_packet;
    BgrConverter m_converter;
    int m_stream = -1;
    AVRational m_timeBase{1, 8};
    double m_fps = 8;
    double m_duration = 0;
    bool m_draining = false;
};
