#pragma once

#include <string>

#include "camera/StreamSourceConfig.h"

class V4l2Io;

// Shows a camera's own settings when it is opened for that. Cameras have no windows of their
// own: the user interface hands an implementation to the camera it opens.
class CameraPropertyPages {
  public:
    virtual ~CameraPropertyPages() = default;

    // The device's controls, applied as they change; returns when the user closes them.
    virtual void ShowDeviceControls(V4l2Io& io, int fd, const std::string& title) = 0;
    // What a stream source is, told from its configuration; it has nothing to adjust. The source
    // is not opened here: a silent server must never hold up the caller.
    virtual void ShowStreamSource(const StreamSourceEntry& source) = 0;
};
