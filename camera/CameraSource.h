#pragma once

#include <chrono>
#include <optional>

#include "camera/YuvFrame.h"

// One opened camera behind CCameraDS: a V4L2 device, a video file or address, or the test pattern.
class CameraSource {
  public:
    virtual ~CameraSource() = default;

    // Puts the next frame (top row first, at the opened size) into `frame`, in the source's own
    // planes; the planes `frame` held are reused when nobody else shares them. False when no
    // frame came within the wait bound or the source has failed; a failed source still takes
    // the whole bound, so a capture loop never spins on it.
    virtual bool Grab(YuvFrame& frame) = 0;
    // Pictures not needed in full may be decoded reduced from the next Grab on, down to `least`
    // each way (see ReducedDecode); an empty size, as at the start, decodes every one in full.
    // Called by the thread that grabs. Sources that cannot reduce ignore it.
    virtual void DecodeAtLeast(cv::Size least) { (void)least; }
    // Ends a Grab that is waiting, and makes later ones return at once; from any thread, before
    // the source is closed.
    virtual void Interrupt() {}
    // True once the source can deliver no more: the device vanished or the stream ended. A
    // source that only stalls is not lost.
    virtual bool Lost() const { return false; }
};

// How long a grab waits for a frame: a few frame periods, kept within sane limits.
std::chrono::milliseconds GrabWaitBound(double framesPerSecond);

// Test seam: one wait for every grab of cameras opened from now on; the usual bounds when none.
void SetGrabWaitBound(std::optional<std::chrono::milliseconds> bound);
