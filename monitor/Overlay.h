#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/PlaneMark.h"
#include "camera/YuvFrame.h"

// One mark over a camera's picture: where its ink lies and its colour.
struct OverlayMark {
    cv::Point at;  // top-left of `ink` in frame pixels; the ink may reach outside the frame
    cv::Mat ink;   // CV_8UC1: 255 where drawn, 0 elsewhere
    cv::Scalar bgr;
};

// Marks drawn over a camera's picture, in order: the time label, then the face circles. They are
// drawn once, when they change, and every picture takes them in its own form: painted into a
// BGR photo as they are, blended into the planes of a recorded frame (prepared once for the
// frames' layout and range), or scaled into a cell (prepared once for the cell's size).
class Overlay {
  public:
    void Set(std::vector<OverlayMark> marks);
    void Clear() { Set({}); }
    bool Empty() const { return m_marks.empty(); }
    const std::vector<OverlayMark>& Marks() const { return m_marks; }

    // Paints the marks into a BGR picture of the frame's size.
    void DrawInto(cv::Mat& bgr) const;
    // Blends the marks into a frame's planes; the frame must be writable.
    void BlendInto(YuvFrame& frame);
    // Blends the marks, scaled from a frame of `frame` size, into a cell's 32-bit BGRX picture.
    void DrawIntoCell(cv::Mat bgrx, cv::Size frame);

  private:
    struct CellMark {
        cv::Point at;
        cv::Mat alpha;  // CV_8UC1, 0 to 255
        cv::Vec3b bgr;
    };

    std::vector<OverlayMark> m_marks;
    std::vector<PlaneMark> m_planeMarks;  // for frames of the layout and range below
    bool m_planesReady = false;
    ChromaLayout m_layout = ChromaLayout::k420;
    bool m_fullRange = false;
    std::vector<CellMark> m_cellMarks;  // for the cell and frame sizes below
    bool m_cellReady = false;
    cv::Size m_cellSize;
    cv::Size m_cellFrame;
};
