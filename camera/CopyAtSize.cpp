#include "camera/CopyAtSize.h"

#include <opencv2/imgproc.hpp>

void CopyAtSize(const cv::Mat& from, cv::Size size, cv::Mat& to) {
    if (from.size() != size) {
        cv::resize(from, to, size, 0, 0, cv::INTER_AREA);
    } else {
        from.copyTo(to);
    }
}
