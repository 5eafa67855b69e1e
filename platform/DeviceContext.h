#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>

class QImage;
class QPainter;

namespace platform {

// How a stretched bitmap is resampled; the numbers are those of the Win32 modes.
enum class StretchMode : int {
    kColorOnColor = 3,  // nearest neighbour
    kHalftone = 4,      // smooth (area averaging)
};

// Pixel rows handed to a device context: 8-bit grey (drawn through a grey colour table), 24-bit
// BGR or 32-bit BGRX. A bottom-up bitmap keeps its bottom row first in memory and is drawn flipped.
struct BitmapBits {
    cv::Mat pixels;  // CV_8UC1, CV_8UC3 or CV_8UC4
    bool bottomUp = false;
};

// Resamples the source to `size` into `target` as StretchDIBits does in that mode, writing into
// the target's memory when it already has that size and type. `reduced` is a buffer of the
// caller's for the smooth mode's first step, reused while the sizes hold.
void StretchPixels(const cv::Mat& source, cv::Mat& target, cv::Size size, StretchMode mode,
                   cv::Mat& reduced);

// A drawing target: a window's painter, or an image. Into a 32-bit image (RGB32 or ARGB32) the
// context writes top-down bitmaps straight into the pixels, converting once (32-bit rows are
// copied and made opaque); everything else goes through a painter, made when first needed.
class DeviceContext {
  public:
    // Draws through a painter owned by the caller.
    explicit DeviceContext(QPainter& painter);
    // Draws into an image.
    explicit DeviceContext(QImage& target);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Returns the previous mode.
    StretchMode SetStretchBltMode(StretchMode mode);
    StretchMode GetStretchBltMode() const { return m_mode; }

    // Copies the source rectangle (in the bitmap's memory rows) one to one to (x, y). The source
    // rectangle is clipped to the bitmap. False when nothing could be drawn.
    bool SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY,
                           const BitmapBits& bits);

    // Scales the source rectangle (in the bitmap's memory rows) into the destination rectangle
    // with the current stretch mode. False when the source does not lie inside the bitmap or
    // either rectangle is empty.
    bool StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                       int srcHeight, const BitmapBits& bits);

    // The painter of the target; for an image, made now when none is yet.
    QPainter& Painter();

  private:
    bool IsActive() const;
    void DrawRows(int x, int y, const cv::Mat& rows, bool bottomUp);
    // Writes the rows into the target image's pixels; false when they cannot go that way.
    bool WriteRows(int x, int y, const cv::Mat& rows, bool bottomUp);

    QImage* m_target = nullptr;
    std::unique_ptr<QPainter> m_ownPainter;
    QPainter* m_painter = nullptr;
    cv::Mat m_reduced;
    cv::Mat m_scaled;
    StretchMode m_mode = StretchMode::kColorOnColor;
};

}  // namespace platform
