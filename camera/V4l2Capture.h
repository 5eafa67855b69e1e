#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraSource.h"
#include "camera/V4l2Handles.h"

class CameraPropertyPages;
struct v4l2_buffer;

// A V4L2 capture device streaming BGR24 frames through mmap buffers.
class V4l2Capture final : public CameraSource {
  public:
    // Opens the node, asks for width x height in BGR24 when the current format's frame size
    // differs (with property pages given, shows the device's controls there instead and keeps
    // the size), and starts streaming. On success width and height hold the delivered size.
    static std::unique_ptr<V4l2Capture> Open(V4l2Io& io, const std::string& path,
                                             CameraPropertyPages* properties, int& width,
                                             int& height);

    V4l2Capture(V4l2Io& io, V4l2Fd fd);
    ~V4l2Capture() override;

    // The newest complete frame, waiting for one at most a few frame periods.
    bool Grab(cv::Mat& frame) override;
    bool Lost() const override { return m_gone; }

  private:
    enum class Dequeued { kFrame, kNone, kFailed, kGone };

    bool Negotiate(CameraPropertyPages* properties, const std::string& title, int& width,
                   int& height);
    void ReadFrameRate();
    bool StartStreaming();
    Dequeued DequeueNewest(v4l2_buffer& newest);
    void Requeue(v4l2_buffer& buffer);
    bool CopyFrame(const v4l2_buffer& buffer, cv::Mat& frame) const;

    V4l2Io& m_io;
    V4l2Fd m_fd;
    std::vector<V4l2Mapping> m_buffers;
    bool m_buffersRequested = false;
    bool m_streaming = false;
    bool m_gone = false;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::chrono::milliseconds m_waitBound;
};
