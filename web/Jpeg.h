#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace web {

// The picture (BGR, BGRA or grey) as a JPEG no wider than maxWidth, shrunk keeping its shape;
// empty when it cannot be encoded.
std::string EncodeJpeg(const cv::Mat& picture, int maxWidth, int quality);

}  // namespace web
