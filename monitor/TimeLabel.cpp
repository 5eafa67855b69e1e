#include "monitor/TimeLabel.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

namespace {

// The widths and heights of the label are those of single-precision scales widened to double;
// OpenCV's C++ text drawing takes one scale only, its C drawing keeps the two apart.
constexpr float kHorizontalScale = 0.8f;
constexpr float kVerticalScale = 0.6f;
constexpr const char* kReferenceText = "0000-00-00 00:00:00";

CvFont MakeFont(double hscale, double vscale) {
    CvFont font;
    cvInitFont(&font, CV_FONT_HERSHEY_DUPLEX, hscale, vscale, 0, 1, 8);
    return font;
}

}  // namespace

TimeLabel::TimeLabel() : m_hscale(kHorizontalScale), m_vscale(kVerticalScale) {}

cv::Point TimeLabel::OriginFor(cv::Size frame) const {
    const CvFont font = MakeFont(m_hscale, m_vscale);
    CvSize size{};
    int baseline = 0;
    cvGetTextSize(kReferenceText, &font, &size, &baseline);
    return {frame.width - size.width - 2, frame.height - size.height - 2};
}

void TimeLabel::Print(cv::Mat& frame, const std::string& text, cv::Point origin) const {
    if (frame.empty()) {
        return;
    }
    CvFont font = MakeFont(m_hscale, m_vscale);
    IplImage image = cvIplImage(frame);
    cvPutText(&image, text.c_str(), cvPoint(origin.x, origin.y), &font, cvScalar(0, 0, 255, 0));
}

std::string TimeLabel::TextFor(platform::WallTime time) {
    return platform::FormatLocalTime(time, "%Y-%m-%d %H:%M:%S");
}
