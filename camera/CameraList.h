#pragma once

#include <functional>
#include <string>
#include <vector>

#include "camera/StreamSourceConfig.h"

// One entry of the camera enumeration.
struct CameraListEntry {
    bool isV4l2 = false;
    std::string devicePath;    // V4L2 only
    std::string bus;           // V4L2 only: where the device is plugged in
    std::string name;          // shown to the user
    StreamSourceEntry stream;  // stream sources only
};

// The V4L2 capture devices in ascending device number, then the configured stream sources; the
// position in this list is the device index.
std::vector<CameraListEntry> ListCameras();

// Where the configured stream sources come from; asked at every enumeration. Without a reader
// there are none. The program reads them from its settings file.
void SetStreamSourceReader(std::function<std::vector<StreamSourceEntry>()> reader);
