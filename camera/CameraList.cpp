#include "camera/CameraList.h"

#include "app/Settings.h"
#include "camera/V4l2Devices.h"

std::vector<CameraListEntry> ListCameras() {
    std::vector<CameraListEntry> cameras;
    for (V4l2Camera& device : ListV4l2Cameras(CurrentV4l2Io())) {
        CameraListEntry entry;
        entry.isV4l2 = true;
        entry.devicePath = std::move(device.path);
        entry.name = std::move(device.card);
        cameras.push_back(std::move(entry));
    }
    for (StreamSourceEntry& source : ReadStreamSources(g_settings.m_strIniPath)) {
        CameraListEntry entry;
        entry.name = source.name;
        entry.stream = std::move(source);
        cameras.push_back(std::move(entry));
    }
    return cameras;
}
