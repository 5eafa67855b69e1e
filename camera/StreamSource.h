#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "camera/CameraSource.h"
#include "camera/PictureScaler.h"
#include "camera/ReducedDecode.h"

class FfmpegInput;

// How long a stream source waits for a server: to open it (and read its first picture) and
// for each picture after that.
struct StreamTimeouts {
    std::chrono::milliseconds open{5000};
    std::chrono::milliseconds read{3000};
};

// Test seam: the time-outs of stream sources opened from now on; defaults when none are set.
void SetStreamTimeouts(std::optional<StreamTimeouts> timeouts);

// A video file or network address read through FFmpeg. Pictures are read and decoded by the
// thread that grabs them, so a picture passes no thread on its way; every read gives up at its
// time-out or once the source is interrupted, so a stalled server holds up that thread only
// until then. A file is delivered at its own frame rate and starts again at its end, like a
// live camera.
class StreamSource final : public CameraSource {
  public:
    // Opens the source and reads its first frame; null when either fails within the time-outs.
    // The frame size is the source's own. Gives up at once when `stop` is triggered.
    static std::unique_ptr<StreamSource> Open(const std::string& address, bool isFile,
                                              std::stop_token stop = {});

    // Whether the source delivers a picture, and its size: opens it, reads one frame and closes
    // it again, within a few seconds whatever the server does. Blocks; meant for a worker.
    static std::optional<cv::Size> Probe(const std::string& address, bool isFile);

    StreamSource(std::string address, bool isFile, StreamTimeouts timeouts);
    ~StreamSource() override;

    cv::Size FrameSize() const { return m_size; }
    bool Grab(YuvFrame& frame) override;
    void DecodeAtLeast(cv::Size least) override { m_reduced.SetLeast(least); }
    void Interrupt() override;
    bool Lost() const override;

  private:
    // Opens the input and reads its first picture into m_pending.
    bool OpenInput();
    // The next picture; a file starts again at its end.
    bool ReadNext();
    // Hands the decoded picture over at the size the source opened with.
    void Deliver(YuvFrame& frame);
    // Waits out the rest of a grab that brings nothing, unless interrupted.
    void WaitUntil(std::chrono::steady_clock::time_point deadline);

    const std::string m_address;
    const bool m_isFile;
    const StreamTimeouts m_timeouts;
    std::stop_source m_stop;  // ends reads and waits under way
    std::unique_ptr<FfmpegInput> m_input;
    cv::Size m_size;
    std::chrono::milliseconds m_waitBound;
    std::chrono::steady_clock::duration m_period{};  // between a file's pictures
    std::chrono::steady_clock::time_point m_start;   // when a file's first picture was due
    int64_t m_index = 0;                             // of a file's next picture
    bool m_hasPending = false;  // the picture read when opening waits in m_decoded
    YuvFrame m_decoded;
    PictureScaler m_scaler;   // pictures that change size mid-stream
    ReducedDecode m_reduced;  // pictures only seen small
    std::atomic<bool> m_ended{false};
};
