#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

#include "camera/YuvFrame.h"

// The words shown over a camera that stopped delivering.
inline constexpr const char* kSignalLostText = "信号中断";

// What a camera that stopped delivering shows and records, in BGR: its last picture greyed and
// darkened (a dark picture when there was none), its name and "信号中断" written across the
// middle. The last picture is given by its grey levels.
cv::Mat LostSignalPicture(const GreyPlane& last, cv::Size size, const std::string& name);
