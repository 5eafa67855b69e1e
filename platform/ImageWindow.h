#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

// Shows a picture in the top-level window of that name, making the window on first use. Callable
// from any thread: the window is always handled on the user-interface thread.
void ShowImageInWindow(const std::string& name, const cv::Mat& image, bool bottomUp);
