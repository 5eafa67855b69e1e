/*
 * Holds a list of marks and puts them into three kinds of picture. DrawInto reads the marks
 * directly, while BlendInto and DrawIntoCell work from prepared copies that they build on first
 * use and rebuild when the picture's form changes. Set only marks both copies as stale, so a
 * change costs nothing until the next picture is drawn.
 */
#include "monitor/Overlay.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

void Overlay::Set(std::vector<OverlayMark> marks) {
    m_marks = std::move(marks);
    m_planesReady = false;
    m_cellReady = false;
}

void Overlay::DrawInto(cv::Mat& bgr) const {
    const cv::Rect whole(0, 0, bgr.cols, bgr.rows);
    for (const OverlayMark& mark : m_marks) {
        const cv::Rect placed(mark.at, mark.ink.size());
        // Clipped to the picture, then shifted back into the ink's own coordinates. A mark 20 wide
        // at x = -5 covers columns 0 to 14 and uses its ink from column 5 on.
        const cv::Rect inside = placed & whole;
        if (!inside.empty()) {
            bgr(inside).setTo(mark.bgr, mark.ink(inside - mark.at));
        }
    }
}

void Overlay::BlendInto(YuvFrame& frame) {
    if (m_marks.empty() || frame.Empty()) {
        return;
    }
    // The prepared marks fit one layout and range only, so a frame that differs in either has them
    // made anew.
    if (!m_planesReady || frame.Layout() != m_layout || frame.FullRange() != m_fullRange) {
        m_layout = frame.Layout();
        m_fullRange = frame.FullRange();
        m_planeMarks.clear();
        for (const OverlayMark& mark : m_marks) {
            m_planeMarks.push_back(PrepareMark(mark.at, mark.ink, mark.bgr, m_layout, m_fullRange));
        }
        m_planesReady = true;
    }
    for (const PlaneMark& mark : m_planeMarks) {
        BlendMark(mark, frame);
    }
}

void Overlay::DrawIntoCell(cv::Mat bgrx, cv::Size frame) {
    if (m_marks.empty() || bgrx.empty() || bgrx.type() != CV_8UC4 || frame.width <= 0 ||
        frame.height <= 0) {
        return;
    }
    const cv::Size cell = bgrx.size();
    if (!m_cellReady || cell != m_cellSize || frame != m_cellFrame) {
        // Each mark at the cell's scale: its ink averaged over the cell's pixels when the cell
        // is smaller than the frame, repeated pixel for pixel when it is larger, as the picture
        // under it is.
        const double sx = static_cast<double>(cell.width) / frame.width;
        const double sy = static_cast<double>(cell.height) / frame.height;
        m_cellMarks.clear();
        for (const OverlayMark& mark : m_marks) {
            // Rounded outwards so that a thin mark keeps at least a pixel. At a scale of 0.25, ink
            // 30 wide at x = 10 spans 2.5 to 10 and gets columns 2 to 9.
            const int x0 = static_cast<int>(std::floor(mark.at.x * sx));
            const int y0 = static_cast<int>(std::floor(mark.at.y * sy));
            const int x1 = static_cast<int>(std::ceil((mark.at.x + mark.ink.cols) * sx));
            const int y1 = static_cast<int>(std::ceil((mark.at.y + mark.ink.rows) * sy));
            if (x1 <= x0 || y1 <= y0 || mark.ink.empty()) {
                continue;
            }
            CellMark scaled;
            scaled.at = {x0, y0};
            const bool shrinking = sx < 1.0 || sy < 1.0;
            cv::resize(mark.ink, scaled.alpha, cv::Size(x1 - x0, y1 - y0), 0, 0,
                       shrinking ? cv::INTER_AREA : cv::INTER_NEAREST);
            scaled.bgr = cv::Vec3b(cv::saturate_cast<uint8_t>(mark.bgr[0]),
                                   cv::saturate_cast<uint8_t>(mark.bgr[1]),
                                   cv::saturate_cast<uint8_t>(mark.bgr[2]));
            m_cellMarks.push_back(std::move(scaled));
        }
        m_cellSize = cell;
        m_cellFrame = frame;
        m_cellReady = true;
    }
    const cv::Rect whole(0, 0, cell.width, cell.height);
    for (const CellMark& mark : m_cellMarks) {
        const cv::Rect inside = cv::Rect(mark.at, mark.alpha.size()) & whole;
        for (int y = inside.y; y < inside.br().y; ++y) {
            cv::Vec4b* row = bgrx.ptr<cv::Vec4b>(y);
            // Shifted back by the mark's left edge so that the cell's own column x indexes it; x
            // starts at inside.x, which is never left of that edge.
            const uint8_t* a = mark.alpha.ptr<uint8_t>(y - mark.at.y) - mark.at.x;
            for (int x = inside.x; x < inside.br().x; ++x) {
                const int alpha = a[x];
                if (alpha == 0) {
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    // Adding 127 rounds to the nearest value: 200 under a mark of 0 at alpha 128
                    // gives 25527 / 255 = 100. The fourth byte is left as it is.
                    row[x][c] = static_cast<uint8_t>(
                        (row[x][c] * (255 - alpha) + mark.bgr[c] * alpha + 127) / 255);
                }
            }
        }
    }
}
