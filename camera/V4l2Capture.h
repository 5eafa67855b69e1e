#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraSource.h"
#include "camera/JpegDecoder.h"
#include "camera/PictureScaler.h"
#include "camera/ReducedDecode.h"
#include "camera/V4l2Handles.h"

class CameraPropertyPages;
struct v4l2_buffer;

// A V4L2 capture device streaming through mmap buffers, in the camera's own format where it
// offers one that is taken as it is (YUYV, or MJPEG decoded here), else in BGR24 converted by
// libv4l2.
class V4l2Capture final : public CameraSource {
  public:
    // How the device's frames come.
    enum class Format { kYuyv, kMjpeg, kBgr24 };

    // Opens the node, picks the format, asks for width x height when the current frame size
    // differs (with property pages given, shows the device's controls there instead and keeps
    // the size), and starts streaming. On success width and height hold the delivered size.
    static std::unique_ptr<V4l2Capture> Open(V4l2Io& io, const std::string& path,
                                             CameraPropertyPages* properties, int& width,
                                             int& height);

    V4l2Capture(V4l2Io& io, V4l2Fd fd);
    ~V4l2Capture() override;

    // The newest complete frame, waiting for one at most a few frame periods.
    bool Grab(YuvFrame& frame) override;
    void DecodeAtLeast(cv::Size least) override { m_reduced.SetLeast(least); }
    bool Lost() const override { return m_gone; }
    Format FrameFormat() const { return m_format; }

  private:
    enum class Dequeued { kFrame, kNone, kFailed, kGone };

    bool Negotiate(CameraPropertyPages* properties, const std::string& title, int& width,
                   int& height);
    Format ChooseFormat(int width, int height);
    double MaxFramesPerSecond(uint32_t pixelformat, int width, int height);
    void ReadFrameRate();
    bool StartStreaming();
    Dequeued DequeueNewest(v4l2_buffer& newest);
    void Requeue(v4l2_buffer& buffer);
    bool ConvertFrame(const v4l2_buffer& buffer, YuvFrame& frame);

    V4l2Io& m_io;
    V4l2Fd m_fd;
    std::vector<V4l2Mapping> m_buffers;
    bool m_buffersRequested = false;
    bool m_streaming = false;
    bool m_gone = false;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    Format m_format = Format::kBgr24;
    bool m_fullRange = false;                        // of YUYV frames
    uint32_t m_jpegFormat = 0;                       // MJPEG or JPEG, as the camera names it
    std::unique_ptr<JpegDecoder> m_jpeg;             // for an MJPEG camera
    ReducedDecode m_reduced{"a V4L2 MJPEG camera"};  // its pictures only seen small
    YuvFrame m_decoded;
    PictureScaler m_scaler;
    std::chrono::milliseconds m_waitBound;
};
