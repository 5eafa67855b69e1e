#pragma once

#include <chrono>
#include <cstdint>

#include "camera/CameraSource.h"
#include "camera/PictureScaler.h"

// The built-in moving picture: colour bars sliding sideways, a bar running down and a frame
// counter, delivered at a steady frame rate like a camera. It is drawn straight into 4:2:0 planes
// in video range, as a camera's decoder would deliver them.
class TestPatternSource final : public CameraSource {
  public:
    static constexpr double kFramesPerSecond = 25.0;

    // Any size from 16 x 16 to 4096 x 4096; others give 640 x 480.
    explicit TestPatternSource(cv::Size requested);

    cv::Size FrameSize() const { return m_size; }
    bool Grab(YuvFrame& frame) override;

    // Draws picture number `index` into `frame` (given planes of `size` when needed).
    static void Draw(int64_t index, cv::Size size, YuvFrame& frame);
    // The same picture in 8-bit BGR.
    static void Draw(int64_t index, cv::Size size, cv::Mat& bgr);

  private:
    // What drawing keeps from picture to picture. The bars and colours are converted from BGR
    // by libswscale, so the planes hold the very values a BGR picture converted for the
    // recording held.
    struct Painter {
        PictureScaler bars;
        PictureScaler colours;
        cv::Mat strip;  // one row of bars, twice
        YuvFrame stripPlanes;
        cv::Scalar grey, black, white;  // in the planes' values; found once
        bool coloursFound = false;
    };
    static void Draw(int64_t index, cv::Size size, YuvFrame& frame, Painter& painter);

    cv::Size m_size;
    std::chrono::steady_clock::time_point m_start;
    int64_t m_index = -1;
    Painter m_painter;
};
