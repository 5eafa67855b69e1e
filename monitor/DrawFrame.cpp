#include "monitor/DrawFrame.h"

#include "monitor/CellCanvas.h"
#include "monitor/Overlay.h"
#include "platform/DeviceContext.h"

namespace {

// Fills the planes' last column and row beyond the w x h picture with copies of the picture's
// edge, so a picture of odd sides can be converted at the even size.
void RepeatEdges(YuvFrame& planes, int w, int h) {
    cv::Mat y = planes.Y();
    if (w < y.cols) {
        y(cv::Rect(w - 1, 0, 1, h)).copyTo(y(cv::Rect(w, 0, 1, h)));
    }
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
    // (smoothly when shrinking, by nearest pixels when enlarging), then converted into the
    // holder's reused picture. libswscale converts several times faster when it need not scale
    // at once and the sides are even, so an odd side is made even by repeating the picture's
    // edge, and only the cell's own pixels are drawn. Done before the cell's lock is taken: the
    // window's repaint waits on that lock.
    const cv::Size even(w + (w & 1), h + (h & 1));
    CvvImage& holder = drawing.holder;
    if (!holder.Create(even.width, even.height, 32, 0)) {
        return;
    }
    cv::Mat& picture = *holder.GetHeldImage();
    const YuvFrame* converted = &frame;
    if (frame.Size() != even) {
        const PictureScaler::Filter filter = w < frame.Size().width
                                                 ? PictureScaler::Filter::kBilinear
                                                 : PictureScaler::Filter::kNearest;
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
            overlay->DrawIntoCell(picture(cv::Rect(0, 0, w, h)), frame.Size());
        }
    }
    holder.SetRegion(cv::Rect(0, 0, w, h));
    cell->Paint(w, h, [&](platform::DeviceContext& dc) {
        const platform::Rect rect{0, 0, w, h};
        holder.DrawToRect(dc, &rect);
    });
}
