#pragma once

#include <initializer_list>

#include "camera/CvvImage.h"
#include "camera/PictureScaler.h"
#include "camera/YuvFrame.h"

class CellCanvas;
class Overlay;

// What a camera keeps from frame to frame to draw its cell without allocating: the image holder,
// which holds the picture at the cell's size in 32 bits, the planes at the cell's size and the
// scalers that fill them.
struct CellDrawing {
    CvvImage holder;
    YuvFrame scaled;
    PictureScaler scaler;
    PictureScaler converter;
};

// Stretches the frame over the cell's top-left w x h pixels, without keeping its aspect ratio,
// with the overlays (the time label and the face circles) at the cell's scale over it. The
// frame's planes are scaled to the cell's size and converted to the cell's 32 bits there; no
// picture of the frame's size is made. A null cell draws nothing.
void DrawFrameToCell(const YuvFrame& frame, std::initializer_list<Overlay*> overlays, int w, int h,
                     CellCanvas* cell, CellDrawing& drawing);
