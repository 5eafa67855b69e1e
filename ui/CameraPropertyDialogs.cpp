#include "ui/CameraPropertyDialogs.h"

#include "ui/StreamSourceInfo.h"
#include "ui/V4l2ControlsDialog.h"

void CameraPropertyDialogs::ShowDeviceControls(V4l2Io& io, int fd, const std::string& title) {
    ShowV4l2ControlsDialog(io, fd, title);
}

void CameraPropertyDialogs::ShowStreamSource(const StreamSourceEntry& source) {
    ShowStreamSourceInfo(source);
}
