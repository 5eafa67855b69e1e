#pragma once

#include <string>
#include <vector>

#include "monitor/FaceDetect.h"
#include "monitor/Overlay.h"
#include "monitor/TimeLabel.h"

// The time label as a mark: its ink in red, where TimeLabel::Print paints it.
OverlayMark LabelMark(const TimeLabel& label, const std::string& text, cv::Point origin);

// The face circles as marks, each on a patch of its own, as DrawFaceCircles draws them.
std::vector<OverlayMark> CircleMarks(const std::vector<FaceCircle>& circles);
