#pragma once

#include <opencv2/core/mat.hpp>

#include "camera/YuvFrame.h"

// The grey levels of a colour frame (8-bit BGR or BGRA) at half its size in each direction, as
// the activity meter takes them: every other pixel of every other row, so a camera's thread
// reads a quarter of the frame. A grey frame is only viewed.
void HalfGrey(const cv::Mat& frame, cv::Mat& grey);

// The same for a frame's luma plane: every other pixel of every other row, its levels stretched
// to the full range when they are in video range, so the grey is the grey of the BGR picture.
void HalfGrey(const GreyPlane& luma, cv::Mat& grey);

// The grey levels of a frame as the activity meter measures them, whatever size the frame was
// decoded at: the mean of each of `blocks` blocks of the picture, its levels stretched to the
// full range when they are in video range. A JPEG decoded at half, a quarter or an eighth of its
// size keeps each block's mean, so a frame gives the same grey however it was decoded.
void BlockGrey(const GreyPlane& luma, cv::Size blocks, cv::Mat& grey);
