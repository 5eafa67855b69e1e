#include "monitor/TimeLabel.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Single-precision scales widened to double.
constexpr double kHorizontalScale = static_cast<double>(0.8f);
constexpr double kVerticalScale = static_cast<double>(0.6f);
constexpr int kFace = cv::FONT_HERSHEY_DUPLEX;
constexpr int kThickness = 1;
constexpr const char* kReferenceText = "0000-00-00 00:00:00";

}  // namespace

TimeLabel::TimeLabel() : m_hscale(kHorizontalScale), m_vscale(kVerticalScale) {}

cv::Point TimeLabel::OriginFor(cv::Size frame) const {
    // Widths follow the horizontal scale, heights the vertical one.
    int baseline = 0;
    const int width = cv::getTextSize(kReferenceText, kFace, m_hscale, kThickness, &baseline).width;
    const int height =
        cv::getTextSize(kReferenceText, kFace, m_vscale, kThickness, &baseline).height;
    return {frame.width - width - 2, frame.height - height - 2};
}

cv::Rect TimeLabel::AreaFor(cv::Size frame, cv::Point origin) const {
    int baseline = 0;
    const int height =
        cv::getTextSize(kReferenceText, kFace, m_hscale, kThickness, &baseline).height;
    const cv::Point topLeft(origin.x - kThickness - 2, origin.y - height - kThickness - 2);
    return cv::Rect(topLeft, cv::Point(frame.width, frame.height)) &
           cv::Rect(0, 0, frame.width, frame.height);
}

void TimeLabel::Print(cv::Mat& frame, const std::string& text, cv::Point origin) const {
    if (frame.empty()) {
        return;
    }
    cv::Point topLeft;
    const cv::Mat ink = Ink(text, origin, topLeft);
    const cv::Rect inside = cv::Rect(topLeft, ink.size()) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (inside.empty()) {
        return;
    }
    frame(inside).setTo(cv::Scalar(0, 0, 255, 0), ink(inside - topLeft));
}

cv::Mat TimeLabel::Ink(const std::string& text, cv::Point origin, cv::Point& topLeft) const {
    // OpenCV draws its fonts with one scale for both directions (its old C interface averages
    // the two). So the strokes are drawn at the horizontal scale and the rows squeezed to the
    // vertical one; a row that any stroke touches keeps it, so no stroke thins out or breaks.
    int baseline = 0;
    const cv::Size wide = cv::getTextSize(text, kFace, m_hscale, kThickness, &baseline);
    const int pad = kThickness + 1;
    const int ascent = wide.height + pad;
    cv::Mat strokes(ascent + baseline + pad, wide.width + 2 * pad, CV_8UC1, cv::Scalar(0));
    cv::putText(strokes, text, {pad, ascent}, kFace, m_hscale, cv::Scalar(255), kThickness,
                cv::LINE_8);

    const double squeeze = m_vscale / m_hscale;
    const int rows = std::max(1, cvRound(strokes.rows * squeeze));
    cv::Mat squeezed;
    cv::resize(strokes, squeezed, cv::Size(strokes.cols, rows), 0, 0, cv::INTER_AREA);

    topLeft = cv::Point(origin.x - pad, origin.y - cvRound(ascent * squeeze));
    return squeezed > 0;
}

std::string TimeLabel::TextFor(platform::WallTime time) {
    return platform::FormatLocalTime(time, "%Y-%m-%d %H:%M:%S");
}
