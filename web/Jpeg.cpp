/*
 * Converts a picture to three-channel or grey form, shrinks it if it is too wide and encodes it in
 * memory.
 */
#include "web/Jpeg.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace web {

std::string EncodeJpeg(const cv::Mat& picture, int maxWidth, int quality) {
    cv::Mat bgr;
    if (picture.type() == CV_8UC4) {
        cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    } else if (picture.type() == CV_8UC3 || picture.type() == CV_8UC1) {
        // Shares the caller's pixels without copying; the resize below writes to a separate Mat,
        // so the caller's picture stays unchanged.
        bgr = picture;
    } else {
        return {};
    }
    if (bgr.empty()) {
        return {};
    }
    if (bgr.cols > maxWidth) {
        // 1920x1080 at maxWidth 640 gives 1080 * 640 / 1920 = 360; max keeps a very flat picture
        // one row high.
        const int height = std::max(1, bgr.rows * maxWidth / bgr.cols);
        cv::Mat small;
        cv::resize(bgr, small, cv::Size(maxWidth, height), 0, 0, cv::INTER_AREA);
        bgr = small;
    }
    std::vector<unsigned char> out;
    if (!cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, quality})) {
        return {};
    }
    return std::string(out.begin(), out.end());
}

}  // namespace web
