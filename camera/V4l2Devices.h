#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/V4l2Io.h"

struct v4l2_capability;

// A V4L2 node that can capture video.
struct V4l2Camera {
    std::string path;
    std::string card;  // the driver's name for the device
    std::string bus;   // where it is plugged in; the same after it comes back under another node
};

// The bus information, which the driver need not NUL-terminate.
std::string BusInfo(const v4l2_capability& cap);

// The capabilities of the opened node itself, not of the whole physical device.
uint32_t NodeCapabilities(const v4l2_capability& cap);

// The card name, which the driver need not NUL-terminate.
std::string CardName(const v4l2_capability& cap);

// The capture devices, in ascending device number.
std::vector<V4l2Camera> ListV4l2Cameras(V4l2Io& io);
