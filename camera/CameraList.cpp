#include "camera/CameraList.h"

#include "camera/V4l2Devices.h"
#include "platform/Seam.h"

namespace {

platform::Seam<std::vector<StreamSourceEntry>()>& StreamSourceReader() {
    static platform::Seam<std::vector<StreamSourceEntry>()> reader;
    return reader;
}

}  // namespace

void SetStreamSourceReader(std::function<std::vector<StreamSourceEntry>()> reader) {
    StreamSourceReader().Set(std::move(reader));
}

std::vector<CameraListEntry> ListCameras() {
    std::vector<CameraListEntry> cameras;
    for (V4l2Camera& device : ListV4l2Cameras(CurrentV4l2Io())) {
        CameraListEntry entry;
        entry.isV4l2 = true;
        entry.devicePath = std::move(device.path);
        entry.name = std::move(device.card);
        entry.bus = std::move(device.bus);
        cameras.push_back(std::move(entry));
    }
    const auto reader = StreamSourceReader().Get();
    if (!reader) {
        return cameras;
    }
    for (StreamSourceEntry& source : reader()) {
        CameraListEntry entry;
        entry.name = source.name;
        entry.stream = std::move(source);
        cameras.push_back(std::move(entry));
    }
    return cameras;
}
