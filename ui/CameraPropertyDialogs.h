#pragma once

#include "camera/CameraPropertyPages.h"

// Shows a camera's settings in dialogs: the V4L2 controls dialog, or the information box of a
// stream source.
class CameraPropertyDialogs final : public CameraPropertyPages {
  public:
    void ShowDeviceControls(V4l2Io& io, int fd, const std::string& title) override;
    void ShowStreamSource(const StreamSourceEntry& source) override;
};
