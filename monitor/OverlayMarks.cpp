/*
 * Turns the time label and the face circles into ink masks with a position and a colour, ready for
 * Overlay::Set.
 */
#include "monitor/OverlayMarks.h"

namespace {

const cv::Scalar kLabelColour(0, 0, 255);
// Room around a circle's radius for its 3-pixel stroke.
constexpr int kCirclePad = 3;

}  // namespace

OverlayMark LabelMark(const TimeLabel& label, const std::string& text, cv::Point origin) {
    OverlayMark mark;
    mark.ink = label.Ink(text, origin, mark.at);
    mark.bgr = kLabelColour;
    return mark;
}

std::vector<OverlayMark> CircleMarks(const std::vector<FaceCircle>& circles) {
    std::vector<OverlayMark> marks;
    marks.reserve(circles.size());
    for (const FaceCircle& circle : circles) {
        // A radius of 20 gives a pad of 23 and a patch 47 pixels square, with the circle's centre
        // on its middle pixel (23, 23).
        const int pad = circle.radius + kCirclePad;
        cv::Mat ink(2 * pad + 1, 2 * pad + 1, CV_8UC1, cv::Scalar(0));
        DrawFaceCircles(ink, {FaceCircle{{pad, pad}, circle.radius, cv::Scalar(255)}});
        marks.push_back(
            OverlayMark{circle.centre - cv::Point(pad, pad), std::move(ink), circle.colour});
    }
    return marks;
}
