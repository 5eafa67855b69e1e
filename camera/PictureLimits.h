#pragma once

#include <cstdint>

// The largest picture taken from any camera: a camera sending more (a broken or hostile
// source) is refused instead of letting it exhaust memory.
inline constexpr int kMaxPictureSide = 8192;
inline constexpr int64_t kMaxPicturePixels = 40'000'000;

inline bool PictureSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           static_cast<int64_t>(width) * height <= kMaxPicturePixels;
}
