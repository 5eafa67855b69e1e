#pragma once

#include <opencv2/core/mat.hpp>

class CellCanvas;

// Stretches the frame over the cell's top-left w x h pixels, without keeping its aspect ratio.
// A null cell draws nothing.
void DrawFrameToCell(const cv::Mat& image, int w, int h, CellCanvas* cell);
