#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

// Writes the frame as a JPEG photo at `path`, or at the first free "(2)", "(3)" ... name when a
// photo of that name exists already; returns the name written, empty on failure.
std::string SavePhoto(const std::string& path, const cv::Mat& frame);
