#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

// The words shown over a camera that stopped delivering.
inline constexpr const char* kSignalLostText = "信号中断";

// What a camera that stopped delivering shows and records: its last picture greyed and darkened
// (a dark picture when there was none), its name and "信号中断" written across the middle.
cv::Mat LostSignalPicture(const cv::Mat& last, cv::Size size, const std::string& name);
