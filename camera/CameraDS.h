#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include <opencv2/core/mat.hpp>

#include "camera/CameraList.h"
#include "camera/PictureScaler.h"
#include "camera/YuvFrame.h"

class CameraPropertyPages;
class CameraSource;

// One camera: a V4L2 capture device or a stream source configured in the settings file.
//
// Enumeration order (the device index): the V4L2 capture devices (/dev/video*, those whose
// device capabilities include video capture) in ascending device number, then the stream
// sources of the settings file, section [sources], keys source0, source1, ... up to the first
// missing key. A source value is a video file path, an rtsp:// or http(s):// address, or the word
// "testpattern" for the built-in moving test picture. An optional name0, name1, ... gives the
// display name; without one the name is derived from the source (never showing credentials).
class CCameraDS {
  public:
    CCameraDS();
    virtual ~CCameraDS();
    CCameraDS(const CCameraDS&) = delete;
    CCameraDS& operator=(const CCameraDS&) = delete;

    // Number of cameras; 0 when there are none.
    static int GetDeviceCount();
    // Writes the camera's display name (UTF-8, NUL-terminated, cut to the buffer) into `name`.
    // True when the enumeration ran, whether or not that camera exists (the buffer is then left
    // untouched); false when there are no cameras at all.
    static bool GetDeviceName(int nDevice, char* name, int nBufferSize);

    // Where Open shows the camera's settings when asked to; none shows nothing.
    void SetPropertyPages(CameraPropertyPages* pages) { m_pPropertyPages = pages; }

    // Opens the camera. With bShowProperties set, shows the camera's property pages instead of
    // setting a size; for a stream source that is a description of the source, and nothing is
    // opened (the result is false). On true, nWidth and nHeight hold the size of the frames
    // GrabFrame delivers.
    virtual bool Open(int nDevice, bool bShowProperties, int& nWidth, int& nHeight);

    // The newest frame (8-bit BGR, top row first), owned by the camera and reused from call to
    // call while the size holds; null when no frame came within a few frame periods, the device
    // vanished, or the camera is not open. Never blocks longer than that bound. Converted from
    // the camera's own planes at every call; a capture loop takes the planes instead.
    virtual cv::Mat* GrabFrame();
    // The newest frame as the camera delivers it (its decoder's planes, top row first), put into
    // `frame`, whose planes the camera reuses when nobody else shares them. False as GrabFrame
    // gives null.
    virtual bool GrabPlanes(YuvFrame& frame);

    // Pictures not needed in full may be decoded reduced from the next grab on, down to
    // `least` each way; an empty size decodes every one in full (see CameraSource). Called by
    // the thread that grabs.
    virtual void DecodeAtLeast(cv::Size least);

    virtual void Close();

    // After a loss, opens the same camera again: a V4L2 device by where it is plugged in, under
    // whatever node it has now; a source by its address. Asks for the size it had before. False
    // while it is not back.
    virtual bool Reopen(int& nWidth, int& nHeight);
    // True once the open camera can deliver nothing more until it is reopened.
    virtual bool IsLost() const;
    // True for a camera behind a network address.
    virtual bool IsNetworkSource() const;
    // Ends a GrabFrame that is waiting; callable from any thread, before Close.
    virtual void Interrupt();

  private:
    bool OpenEntry(const CameraListEntry& entry, bool bShowProperties, int& nWidth, int& nHeight);

    std::optional<CameraListEntry> m_entry;  // what was opened, to open it again
    CameraPropertyPages* m_pPropertyPages = nullptr;
    bool m_bGraphReady = false;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    cv::Mat m_image;  // the frame handed out, reused while the size holds
    YuvFrame m_planes;
    PictureScaler m_scaler;
    // Replaced only by the thread that grabs; Interrupt reads it from others.
    mutable std::mutex m_sourceMutex;
    std::stop_source m_interrupt;  // ends opens under way once the camera is being closed
    std::unique_ptr<CameraSource> m_source;
};
