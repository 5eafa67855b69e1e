#include "monitor/DrawFrame.h"

#include "camera/CvvImage.h"
#include "monitor/CellCanvas.h"
#include "platform/DeviceContext.h"

void DrawFrameToCell(const cv::Mat& image, int w, int h, CellCanvas* cell) {
    if (cell == nullptr || w < 1 || h < 1) {
        return;
    }
    cell->Paint(w, h, [&](platform::DeviceContext& dc) {
        CvvImage holder;
        holder.CopyFrom(CvvImage::Source(image), -1);
        const platform::Rect rect{0, 0, w, h};
        holder.DrawToRect(dc, &rect);
    });
}
