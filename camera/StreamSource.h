#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "camera/CameraSource.h"

// How long a stream source waits for a server: to open it (and read its first picture) and
// for each picture after that.
struct StreamTimeouts {
    std::chrono::milliseconds open{5000};
    std::chrono::milliseconds read{3000};
};

// Test seam: the time-outs of stream sources opened from now on; defaults when none are set.
void SetStreamTimeouts(std::optional<StreamTimeouts> timeouts);

// A video file or network address read through FFmpeg on a worker thread, so a stalled server
// never holds up Grab and closing never waits for one. A file is delivered at its own frame rate
// and starts again at its end, like a live camera.
class StreamSource final : public CameraSource {
  public:
    // Opens the source and reads its first frame; null when either fails within the time-outs.
    // The frame size is the source's own.
    // Gives up at once when `stop` is triggered.
    static std::unique_ptr<StreamSource> Open(const std::string& address, bool isFile,
                                              std::stop_token stop = {});

    // Whether the source delivers a picture, and its size: opens it, reads one frame and closes
    // it again, within a few seconds whatever the server does. Blocks; meant for a worker.
    static std::optional<cv::Size> Probe(const std::string& address, bool isFile);

    StreamSource(std::string address, bool isFile, StreamTimeouts timeouts);
    ~StreamSource() override;

    cv::Size FrameSize() const { return m_size; }
    bool Grab(cv::Mat& frame) override;
    void Interrupt() override;
    bool Lost() const override;

  private:
    // How the opening went, as the worker reports it.
    enum class OpenState { kPending, kOpened, kFailed };

    void Run(std::stop_token stop);
    void Publish(cv::Mat& decoded, cv::Mat& spare);
    void Finish(OpenState state);

    const std::string m_address;
    const bool m_isFile;
    const StreamTimeouts m_timeouts;
    cv::Size m_size;
    std::chrono::milliseconds m_waitBound;
    uint64_t m_taken = 0;  // sequence number of the last frame handed out

    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    OpenState m_openState = OpenState::kPending;  // guarded by m_mutex
    bool m_ended = false;                         // guarded by m_mutex
    bool m_interrupted = false;                   // guarded by m_mutex
    uint64_t m_sequence = 0;                      // guarded by m_mutex
    cv::Mat m_latest;                             // guarded by m_mutex

    std::jthread m_worker;  // last, so it stops before the state it uses goes away
};
