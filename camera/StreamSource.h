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

namespace cv {
class VideoCapture;
}

// A video file or network address read through OpenCV's FFmpeg backend on a worker thread, so a
// stalled server never holds up Grab. A file is delivered at its own frame rate and starts again
// at its end, like a live camera.
class StreamSource final : public CameraSource {
  public:
    // Opens the source and reads its first frame; null when either fails within the time-outs.
    // The frame size is the source's own.
    static std::unique_ptr<StreamSource> Open(const std::string& address, bool isFile);

    // Whether the source delivers a picture, and its size: opens it, reads one frame and closes
    // it again, within a few seconds whatever the server does. Blocks; meant for a worker.
    static std::optional<cv::Size> Probe(const std::string& address, bool isFile);

    StreamSource(std::string address, bool isFile);
    ~StreamSource() override;

    cv::Size FrameSize() const { return m_size; }
    bool Grab(cv::Mat& frame) override;

  private:
    // How the opening went, as the worker reports it.
    enum class OpenState { kPending, kOpened, kFailed };

    void Run(std::stop_token stop);
    bool OpenCapture(cv::VideoCapture& capture, cv::Mat& first);
    void Publish(const cv::Mat& decoded, cv::Mat& spare);
    void Finish(OpenState state);

    const std::string m_address;
    const bool m_isFile;
    cv::Size m_size;
    std::chrono::milliseconds m_waitBound;
    uint64_t m_taken = 0;  // sequence number of the last frame handed out

    std::mutex m_mutex;
    std::condition_variable m_changed;
    OpenState m_openState = OpenState::kPending;  // guarded by m_mutex
    bool m_ended = false;                         // guarded by m_mutex
    uint64_t m_sequence = 0;                      // guarded by m_mutex
    cv::Mat m_latest;                             // guarded by m_mutex

    std::jthread m_worker;  // last, so it stops before the state it uses goes away
};
