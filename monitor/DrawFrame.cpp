#include "monitor/DrawFrame.h"

#include <utility>

#include "monitor/CellCanvas.h"
#include "monitor/Overlay.h"
#include "platform/DeviceContext.h"

namespace {

// Fills the planes beyond the w x h picture (columns to the right, a row below) with copies of
// the picture's edge, so it can be converted at the larger size.
void RepeatEdges(YuvFrame& planes, int w, int h) {
    const int chromaWidth = (w + 1) / 2;
    std::pair<cv::Mat, int> planesAndWidths[] = {
        {planes.Y(), w}, {planes.U(), chromaWidth}, {planes.V(), chromaWidth}};
    for (auto& [plane, width] : planesAndWidths) {
        for (int x = width; x < plane.cols; ++x) {
            plane.col(width - 1).copyTo(plane.col(x));
        }
    }
    cv::Mat y = planes.Y();
    if (h < y.rows) {
        y.row(h - 1).copyTo(y.row(h));
    }
}

}  // namespace

void DrawFrameToCell(const YuvFrame& frame, std::initializer_list<Overlay*> overlays, int w, int h,
                     CellCanvas* cell, CellDrawing& drawing) {
    if (cell == nullptr || w < 1 || h < 1 || frame.Empty()) {
        return;
    }
    // The planes are scaled to the cell's size, resampled as the holder would stretch them
    // (between the nearest pixels when shrinking by less than half, over all the pixels covered
    // when shrinking more, by nearest pixels when enlarging), then converted into the holder's
    // reused picture. libswscale converts several times faster when it need not scale at once
    // and the sides are even, and writes rows in whole blocks of 16 pixels, so the picture is
    // made that much wider and taller by repeating its edges, and only the cell's own pixels are
    // drawn. Done before the cell's lock is taken: the window's repaint waits on that lock.
    const cv::Size even((w + 15) / 16 * 16, h + (h & 1));
    CvvImage& holder = drawing.holder;
    if (!holder.Create(even.width, even.height, 32, 0)) {
        return;
    }
    cv::Mat& picture = *holder.GetHeldImage();
    const YuvFrame* converted = &frame;
    if (frame.Size() != even) {
        // A frame decoded reduced is resampled as its full picture would be.
        const cv::Size size = frame.FullSize();
        PictureScaler::Filter filter = PictureScaler::Filter::kNearest;
        if (w < size.width) {
            filter = 2 * w > size.width && 2 * h > size.height
                         ? PictureScaler::Filter::kNearBilinear
                         : PictureScaler::Filter::kBilinear;
        }
        if (!drawing.scaled.Allocate(even, ChromaLayout::k420, frame.FullRange()) ||
            !drawing.scaler.ScaleInto(frame, cv::Size(w, h), filter, drawing.scaled)) {
            return;
        }
        RepeatEdges(drawing.scaled, w, h);
        converted = &drawing.scaled;
    }
    if (!drawing.converter.ToBgrx(*converted, picture, PictureScaler::Filter::kNearest)) {
        return;
    }
    for (Overlay* overlay : overlays) {
        if (overlay != nullptr) {
            // A frame decoded reduced has its marks where the full frame has them.
            overlay->DrawIntoCell(picture(cv::Rect(0, 0, w, h)), frame.FullSize());
        }
    }
    holder.SetRegion(cv::Rect(0, 0, w, h));
    cell->Paint(w, h, [&](platform::DeviceContext& dc) {
        const platform::Rect rect{0, 0, w, h};
        holder.DrawToRect(dc, &rect);
    });
}
