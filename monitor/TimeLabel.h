#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/Clock.h"

// The date and time printed into every frame: Hershey duplex, 0.8 wide and 0.6 high, red, one
// pixel thick, 8-connected, near the bottom-right corner.
class TimeLabel {
  public:
    TimeLabel();

    // Where the label's baseline starts in a frame of that size, measured once per camera from
    // the widest text the label can show.
    cv::Point OriginFor(cv::Size frame) const;
    // The part of a frame of that size the label may cover, from its origin to the corner.
    cv::Rect AreaFor(cv::Size frame, cv::Point origin) const;
    // Prints the text into the frame with its origin (bottom-left) at `origin`.
    void Print(cv::Mat& frame, const std::string& text, cv::Point origin) const;
    // The label's ink for the text with its origin at `origin`: 255 where Print paints it red,
    // placed with its top-left at `topLeft`; it may reach outside a frame.
    cv::Mat Ink(const std::string& text, cv::Point origin, cv::Point& topLeft) const;

    // "%Y-%m-%d %H:%M:%S" in local time.
    static std::string TextFor(platform::WallTime time);

  private:
    double m_hscale;
    double m_vscale;
};
