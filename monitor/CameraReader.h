#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "camera/YuvFrame.h"

class CCameraDS;

// How a reader brings a lost camera back.
struct RecoveryTiming {
    // A camera that delivers nothing for this long is closed and opened again, even when it
    // does not say it is lost (a server that stalls, a device that stops sending).
    std::chrono::milliseconds stallLimit{5000};
    // Pauses between attempts to open it again: network sources, and cameras that never opened,
    // wait longer after each failed attempt, up to the longest pause; devices and files are
    // looked for at the first pause.
    std::chrono::milliseconds firstPause{1000};
    std::chrono::milliseconds longestPause{30000};
};

// Where a reader's camera stands.
enum class ReaderState {
    kOpening,  // the first open is under way
    kFailed,   // an open failed; it is tried again in the background until it succeeds
    kOpened,   // delivering, or lost and being brought back
    kRefused,  // it delivered pictures too large to handle; not tried again
};

// Opens one camera and reads it on a thread of its own, as fast as the camera delivers, keeping
// the newest frame for whoever takes it. Every call to the camera (open, grab, reopen) happens
// on that thread, so nothing else ever waits on a camera: a camera that fails to open is tried
// again with a growing pause, a lost one is closed and opened again until it comes back. A
// stream source decodes on this thread too. Frames are handed over in the camera's own planes,
// without a copy, at the size the camera first opened with, whatever size it comes back with.
class CameraReader {
  public:
    CameraReader(std::unique_ptr<CCameraDS> camera, int device, cv::Size requested,
                 std::string name, RecoveryTiming timing = {});
    // Stops the thread and waits for it (see Stop).
    ~CameraReader();
    CameraReader(const CameraReader&) = delete;
    CameraReader& operator=(const CameraReader&) = delete;

    ReaderState State() const;
    // The delivered size, once opened.
    cv::Size Size() const;

    // Waits up to `timeout` for a frame newer than the last one taken and swaps it into
    // `frame` (the planes given back are reused when nobody shares them). False when none came:
    // the camera is slow, down, not open yet, or the reader is stopping. Returns early when the
    // state changes.
    bool Next(YuvFrame& frame, std::chrono::milliseconds timeout);
    // Frames not needed in full may be decoded reduced, down to `least` each way, from the
    // camera's next frame on; an empty size (the start) has every frame decoded in full. A
    // reduced frame keeps what it was decoded from (YuvFrame::Compressed) and reports its full
    // size.
    void DecodeAtLeast(cv::Size least);
    // True while the open camera delivers nothing: its grabs fail, or one has waited longer
    // than a camera ever takes for a frame.
    bool IsDown() const;
    // How often the camera was opened again after a loss.
    int Reopens() const;

    // Asks the thread to stop and ends a grab or an open under way; returns at once.
    void RequestStop();
    // Stops the thread and waits up to `wait` for it to end. The camera, still open when it
    // was, once the thread ended; null when the camera never opened or the thread is stuck in
    // the camera's driver: such a thread is left to end by itself and frees the camera then.
    std::unique_ptr<CCameraDS> Stop(std::chrono::milliseconds wait);

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
