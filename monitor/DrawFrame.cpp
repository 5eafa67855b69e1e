#include "monitor/DrawFrame.h"

#include "monitor/CellCanvas.h"
#include "platform/DeviceContext.h"

void DrawFrameToCell(const cv::Mat& image, int w, int h, CellCanvas* cell, CellDrawing& drawing) {
    if (cell == nullptr || w < 1 || h < 1 || image.empty()) {
        return;
    }
    // One resize, from the frame straight into the holder's reused picture at the cell's size,
    // resampled as the holder would stretch it; the cell then takes it pixel for pixel. Done
    // before the cell's lock is taken: the window's repaint waits on that lock.
    CvvImage& holder = drawing.holder;
    if (!holder.Create(w, h, 8 * image.channels(), 0)) {
        return;
    }
    const platform::StretchMode mode =
        w < image.cols ? platform::StretchMode::kHalftone : platform::StretchMode::kColorOnColor;
    platform::StretchPixels(image, *holder.GetHeldImage(), cv::Size(w, h), mode, drawing.reduced);
    cell->Paint(w, h, [&](platform::DeviceContext& dc) {
        const platform::Rect rect{0, 0, w, h};
        holder.DrawToRect(dc, &rect);
    });
}
