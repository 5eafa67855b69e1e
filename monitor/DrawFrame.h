#pragma once

#include <opencv2/core/mat.hpp>

#include "camera/CvvImage.h"

class CellCanvas;

// What a camera keeps from frame to frame to draw its cell without allocating: the image holder,
// which holds the picture at the cell's size, and the buffer of the smooth shrink's first step.
struct CellDrawing {
    CvvImage holder;
    cv::Mat reduced;
};

// Stretches the frame over the cell's top-left w x h pixels, without keeping its aspect ratio.
// A null cell draws nothing.
void DrawFrameToCell(const cv::Mat& image, int w, int h, CellCanvas* cell, CellDrawing& drawing);
