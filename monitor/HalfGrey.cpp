#include "monitor/HalfGrey.h"

#include <cstdint>

void HalfGrey(const cv::Mat& frame, cv::Mat& grey) {
    const int channels = frame.channels();
    if (frame.depth() != CV_8U || (channels != 3 && channels != 4)) {
        grey = channels == 1 ? frame : cv::Mat();
        return;
    }
    grey.create(frame.rows / 2, frame.cols / 2, CV_8UC1);
    const int step = 2 * channels;
    for (int y = 0; y < grey.rows; ++y) {
        const uint8_t* p = frame.ptr<uint8_t>(2 * y);
        uint8_t* out = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x, p += step) {
            // Luma weights out of 256 (BT.601), as OpenCV's grey conversion.
            out[x] = static_cast<uint8_t>((29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8);
        }
    }
}
