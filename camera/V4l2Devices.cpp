#include "camera/V4l2Devices.h"

#include <linux/videodev2.h>

#include <cstring>

#include "camera/V4l2Handles.h"

uint32_t NodeCapabilities(const v4l2_capability& cap) {
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
}

namespace {

// A fixed-size text field of the driver's answer, which need not end in a NUL.
template <size_t N>
std::string FieldText(const __u8 (&field)[N]) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, N));
}

}  // namespace

std::string CardName(const v4l2_capability& cap) {
    return FieldText(cap.card);
}

std::string BusInfo(const v4l2_capability& cap) {
    return FieldText(cap.bus_info);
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
