#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "camera/PictureScaler.h"
#include "camera/YuvFrame.h"
#include "monitor/AviHeaderPatch.h"
#include "platform/FfmpegPtr.h"
#include "recordings/FdOutput.h"

// Encodes pictures as MPEG-4 Part 2 (fourcc XVID, yuv420p) into an AVI file at a constant frame
// rate, one frame after another. Every packet is handed to the kernel as it is written and the
// header's counts follow, so a killed process leaves a file that plays to its last frame. Not
// thread-safe: one thread uses it.
class AviEncoder {
    struct Key {
        explicit Key() = default;
    };

  public:
    // Writes the file header; null (with `why` set) when the encoder or the muxer refuses.
    static std::unique_ptr<AviEncoder> Open(std::unique_ptr<FdOutput> out, cv::Size size, int fps,
                                            std::string& why);
    AviEncoder(Key, std::unique_ptr<FdOutput> out, cv::Size size, int fps);
    AviEncoder(const AviEncoder&) = delete;
    AviEncoder& operator=(const AviEncoder&) = delete;

    // True for the pictures Write takes: 8-bit BGR, BGRA or grey, any size.
    static bool Accepts(const cv::Mat& picture);

    // Appends `picture` as the next frame, scaled to the file's size when it differs.
    bool Write(const cv::Mat& picture);
    // Appends the frame's planes: taken as they are when they are 4:2:0 in video range at the
    // file's size, converted (range, chroma, size) otherwise.
    bool Write(const YuvFrame& frame);
    // Appends the last picture again. A still picture costs a few hundred bytes and well under
    // a millisecond: every macroblock is coded as skipped.
    bool Repeat();
    // Writes the index and the final header, forces the file to the disk and closes it. False
    // when any of that failed.
    bool Finish();

    // Frames in the file so far.
    int64_t Frames() const { return m_frames; }
    bool HasPicture() const { return m_hasPicture; }
    FdOutput& Output() { return *m_out; }

  private:
    bool Setup(std::string& why);
    bool Convert(const cv::Mat& picture);
    bool Convert(const YuvFrame& frame);
    bool Encode(bool newPicture);
    bool Drain();

    std::unique_ptr<FdOutput> m_out;
    cv::Size m_size;
    int m_fps;
    ffmpeg::OutputContextPtr m_format;
    ffmpeg::CodecContextPtr m_codec;
    AVStream* m_stream = nullptr;  // owned by m_format
    ffmpeg::FramePtr m_frame;      // the encoder's own picture, converted into
    ffmpeg::FramePtr m_shared;     // a caller's planes, taken as they are
    AVFrame* m_current = nullptr;  // the one of the two the last picture is in
    PictureScaler m_scaler;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::SwsPtr m_sws;
    std::optional<AviHeaderPatch> m_header;
    int64_t m_frames = 0;
    int64_t m_lastKeyFrame = 0;
    bool m_hasPicture = false;
    bool m_headerWritten = false;
};
