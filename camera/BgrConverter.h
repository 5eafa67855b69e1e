#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/FfmpegPtr.h"

// Turns decoded FFmpeg pictures into 8-bit BGR at their own size, keeping the conversion context
// from picture to picture while the format holds.
class BgrConverter {
  public:
    // Writes the picture into `bgr`, reusing its memory while the size holds; false when the
    // picture has no size or cannot be converted.
    bool Convert(const AVFrame& frame, cv::Mat& bgr);

  private:
    ffmpeg::SwsPtr m_scaler;
    cv::Mat m_padded;  // for widths the converter does not fill
};
