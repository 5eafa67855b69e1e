#pragma once

#include <string>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "camera/BgrConverter.h"
#include "platform/FfmpegPtr.h"

// Reads a recording back through FFmpeg for playing: frame by frame, or from any moment. The
// file is only read, so a recording still being written plays up to its last flushed frame and
// goes on being written undisturbed. Pictures larger than a camera may send are refused before
// they are decoded, and lengths and times the file claims are believed only up to the longest
// recording. One thread at a time.
class RecordingDecoder {
  public:
    // Why nothing more can be shown.
    enum class Problem {
        kNone,
        kUnreadable,  // not a video FFmpeg can read
        kTooLarge,    // its pictures are larger than any camera may send
    };

    RecordingDecoder();
    ~RecordingDecoder();
    RecordingDecoder(const RecordingDecoder&) = delete;
    RecordingDecoder& operator=(const RecordingDecoder&) = delete;

    // Opens the file's first video stream and its decoder; false on failure (see Why).
    bool Open(const std::string& path);
    // Frames a second (8 when the file does not say, or says something unbelievable) and the
    // length in seconds as the file's header gives it (0 when unknown), at most the longest
    // recording; the length is known for a file refused for its picture size too.
    double Fps() const { return m_fps; }
    double Duration() const { return m_duration; }
    // Why Open, Seek or Next failed; kNone at the end of what was written.
    Problem Why() const { return m_problem; }
    // The picture size the file declares or a refused picture had.
    cv::Size PictureSize() const { return m_size; }

    // The picture on screen `seconds` after the start: the frame whose slot holds that moment,
    // or the last frame when the moment lies past the end. `time` is that frame's own start.
    // False when no frame could be decoded at all.
    bool Seek(double seconds, cv::Mat& bgr, double& time);
    // The frame after the last one given; false at the end of what has been written.
    bool Next(cv::Mat& bgr, double& time);

  private:
    // Decodes the next frame into m_frame; false at the end or on an error.
    bool DecodeNext();
    // The stream's frame rate and length as far as they can be believed.
    void TakeTiming(const AVStream& stream);
    // The decoder's request for a picture's memory: refused for a picture too large.
    static int GetBuffer(AVCodecContext* codec, AVFrame* frame, int flags);
    // Sends a packet to the decoder, noting a picture size it refused.
    void Send(const AVPacket* packet);
    // Whether the picture in m_frame (or `frame`) may be shown; notes a refusal.
    bool Allowed(const AVFrame& frame);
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
    Problem m_problem = Problem::kNone;
    cv::Size m_size;
};
