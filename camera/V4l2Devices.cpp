#include "camera/V4l2Devices.h"

#include <linux/videodev2.h>

#include <cstring>

#include "camera/V4l2Handles.h"

uint32_t NodeCapabilities(const v4l2_capability& cap) {
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
}

std::string CardName(const v4l2_capability& cap) {
    const auto* card = reinterpret_cast<const char*>(cap.card);
    return std::string(card, strnlen(card, sizeof(cap.card)));
}

std::string BusInfo(const v4l2_capability& cap) {
    const auto* bus = reinterpret_cast<const char*>(cap.bus_info);
    return std::string(bus, strnlen(bus, sizeof(cap.bus_info)));
}

std::vector<V4l2Camera> ListV4l2Cameras(V4l2Io& io) {
    std::vector<V4l2Camera> cameras;
    for (const std::string& path : io.DeviceNodes()) {
        const V4l2Fd fd(io, io.Open(path));
        if (!fd) {
            continue;
        }
        v4l2_capability cap{};
        if (io.Ioctl(fd.get(), VIDIOC_QUERYCAP, &cap) < 0) {
            continue;
        }
        if ((NodeCapabilities(cap) & V4L2_CAP_VIDEO_CAPTURE) != 0) {
            cameras.push_back({path, CardName(cap), BusInfo(cap)});
        }
    }
    return cameras;
}
