#pragma once

#include <opencv2/core/mat.hpp>

// Copies a picture into `to` at exactly `size`: as it is when it already has that size, else
// shrunk or stretched with the area filter. Frames keep the size a recording or a source opened
// with whatever size the camera delivers.
void CopyAtSize(const cv::Mat& from, cv::Size size, cv::Mat& to);
