#pragma once

namespace platform {

// A rectangle by its edges, right and bottom exclusive, as window rectangles are kept.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

}  // namespace platform
