#pragma once

#include <opencv2/core/mat.hpp>

#include "camera/YuvFrame.h"

// A mark of one colour over part of a picture, prepared for the planes of frames of one chroma
// layout and range: how much of the colour each luma sample and each chroma sample takes. A
// chroma sample takes the mean coverage of the pixels it spans, as if the mark had been painted
// into a full-colour picture that was then converted, so a mark looks the same as one drawn in
// BGR before the conversion.
struct PlaneMark {
    cv::Point lumaAt;     // top-left of `lumaCover` in luma pixels
    cv::Mat lumaCover;    // CV_8UC1, 0 (untouched) to 255 (the colour)
    cv::Point chromaAt;   // top-left of `chromaCover` in chroma samples
    cv::Mat chromaCover;  // CV_8UC1
    cv::Scalar yuv;       // the colour in the frames' range
    ChromaLayout layout = ChromaLayout::k420;
    bool fullRange = false;
};

// Prepares a mark: `cover` (CV_8UC1, 0 to 255) placed with its top-left at `at` in the picture
// (it may reach outside it), in the BGR colour `bgr`.
PlaneMark PrepareMark(cv::Point at, const cv::Mat& cover, const cv::Scalar& bgr,
                      ChromaLayout layout, bool fullRange);
// The same for a colour given by its luma and chroma values in the frames' range.
PlaneMark PrepareYuvMark(cv::Point at, const cv::Mat& cover, const cv::Scalar& yuv,
                         ChromaLayout layout, bool fullRange);

// Blends the mark into the frame's planes, cut at the frame's edges. The frame must be writable
// and of the mark's layout.
void BlendMark(const PlaneMark& mark, YuvFrame& frame);
