#pragma once

#include <chrono>
#include <cstdint>

#include "camera/CameraSource.h"

// The built-in moving picture: colour bars sliding sideways, a bar running down and a frame
// counter, delivered at a steady frame rate like a camera.
class TestPatternSource final : public CameraSource {
  public:
    static constexpr double kFramesPerSecond = 25.0;

    // Any size from 16 x 16 to 4096 x 4096; others give 640 x 480.
    explicit TestPatternSource(cv::Size requested);

    cv::Size FrameSize() const { return m_size; }
    bool Grab(cv::Mat& frame) override;

    // Draws picture number `index` into `frame` (allocated to `size` when needed).
    static void Draw(int64_t index, cv::Size size, cv::Mat& frame);

  private:
    cv::Size m_size;
    std::chrono::steady_clock::time_point m_start;
    int64_t m_index = -1;
};
