/*
 * Paints a one-colour mark straight onto YUV planes. Preparing does the costly part once: it keeps
 * the coverage for luma and averages it down to the chroma grid. BlendMark then mixes the colour
 * into the three planes by those two coverages, so a prepared mark can be blended into many frames
 * of its layout.
 */
#include "camera/PlaneMark.h"

#include <opencv2/imgproc.hpp>

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero: -3 gives -2, not -1. A
// mark starting left of or above the picture thus stays on the right chroma block.
int FloorHalf(int v) {
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// Blends one plane's region with a constant value by the coverage, cut at the plane's edges.
void BlendPlane(cv::Mat plane, cv::Point at, const cv::Mat& cover, int value) {
    const cv::Rect placed(at, cover.size());
    const cv::Rect inside = placed & cv::Rect(0, 0, plane.cols, plane.rows);
    if (inside.empty()) {
        return;
    }
    for (int y = inside.y; y < inside.br().y; ++y) {
        uint8_t* row = plane.ptr<uint8_t>(y);
        // Shifted back by the mark's position, so that `a` is indexed with the plane's own x.
        const uint8_t* a = cover.ptr<uint8_t>(y - at.y) - at.x;
        for (int x = inside.x; x < inside.br().x; ++x) {
            const int alpha = a[x];
            if (alpha == 255) {
                row[x] = static_cast<uint8_t>(value);
            } else if (alpha != 0) {
                // Adding 127 before dividing by 255 rounds to the nearest level.
                row[x] = static_cast<uint8_t>((row[x] * (255 - alpha) + value * alpha + 127) / 255);
            }
        }
    }
}

}  // namespace

PlaneMark PrepareMark(cv::Point at, const cv::Mat& cover, const cv::Scalar& bgr,
                      ChromaLayout layout, bool fullRange) {
    return PrepareYuvMark(at, cover, YuvOf(bgr, fullRange), layout, fullRange);
}

PlaneMark PrepareYuvMark(cv::Point at, const cv::Mat& cover, const cv::Scalar& yuv,
                         ChromaLayout layout, bool fullRange) {
    PlaneMark mark;
    mark.lumaAt = at;
    mark.lumaCover = cover;
    mark.yuv = yuv;
    mark.layout = layout;
    mark.fullRange = fullRange;
    if (cover.empty()) {
        return mark;
    }
    // The coverage on the chroma grid: the patch is laid on whole blocks of the grid (two pixels
    // across, and two down for 4:2:0) and each block averaged.
    const bool halfDown = layout == ChromaLayout::k420;
    const cv::Point grid(FloorHalf(at.x), halfDown ? FloorHalf(at.y) : at.y);
    const cv::Point origin(grid.x * 2, halfDown ? grid.y * 2 : grid.y);
    // The offset is 0 or 1 on a halved axis. With at.x = 5 and 4 columns, the grid starts at 2,
    // the origin at 4, the offset is 1 and (1 + 4 + 1) / 2 = 3 blocks are spanned.
    const cv::Point offset = at - origin;
    const int blocksAcross = (offset.x + cover.cols + 1) / 2;
    const int blocksDown = halfDown ? (offset.y + cover.rows + 1) / 2 : cover.rows;
    cv::Mat padded(halfDown ? blocksDown * 2 : blocksDown, blocksAcross * 2, CV_8UC1,
                   cv::Scalar(0));
    cover.copyTo(padded(cv::Rect(offset, cover.size())));
    cv::resize(padded, mark.chromaCover, cv::Size(blocksAcross, blocksDown), 0, 0, cv::INTER_AREA);
    mark.chromaAt = grid;
    return mark;
}

void BlendMark(const PlaneMark& mark, YuvFrame& frame) {
    if (mark.lumaCover.empty() || frame.Empty() || frame.Layout() != mark.layout) {
        return;
    }
    BlendPlane(frame.Y(), mark.lumaAt, mark.lumaCover, static_cast<int>(mark.yuv[0]));
    BlendPlane(frame.U(), mark.chromaAt, mark.chromaCover, static_cast<int>(mark.yuv[1]));
    BlendPlane(frame.V(), mark.chromaAt, mark.chromaCover, static_cast<int>(mark.yuv[2]));
}
