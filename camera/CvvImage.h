#pragma once

#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/Geometry.h"

namespace platform {
class DeviceContext;
}

// Holds its own copy of an 8-bit image (1, 3 or 4 channels) and draws it into a device context,
// pixel for pixel or scaled into a rectangle.
class CvvImage {
  public:
    // An image to copy from: any 8-bit image (never written), its origin (0 top-left,
    // 1 bottom-left: the bottom row comes first in memory) and an optional region inside it.
    struct Source {
        Source(const cv::Mat& image, int origin = 0, std::optional<cv::Rect> region = {})
            : image(image), origin(origin), region(region) {}
        cv::Mat image;
        int origin = 0;
        std::optional<cv::Rect> region;
    };

    CvvImage() = default;
    virtual ~CvvImage();
    CvvImage(const CvvImage&) = delete;
    CvvImage& operator=(const CvvImage&) = delete;

    // Makes the held image width x height with 8, 24 or 32 bits per pixel, reusing the held one
    // when size and depth already match. Refuses other depths, sides outside 1..9999 and origins
    // other than 0 and 1, leaving the held image as it was. True when an image is held.
    virtual bool Create(int width, int height, int bitsPerPixel, int origin);

    // Colour mode: > 0 colour, 0 grey, < 0 as the source has it.
    virtual bool Load(const std::string& file, int colorMode);
    // Loads the part of the file inside the rectangle (right and bottom exclusive).
    virtual bool LoadRegion(const std::string& file, int colorMode, const platform::Rect& rect);
    // Loads the part of the file inside the region, clipped to the picture; a region with a zero
    // side means the whole picture. False when the region has a negative side or lies outside.
    virtual bool LoadRegion(const std::string& file, int colorMode, const cv::Rect& region);
    // Writes the held image (its region when one is set); false without an image.
    virtual bool Save(const std::string& file);

    // Copies the source's region (the whole image without one) into the held image, converting
    // to the colour mode; a source that is empty, not 8-bit, or not 1, 3 or 4 channels is ignored.
    virtual void CopyFrom(const Source& source, int colorMode);
    virtual void CopyFrom(const CvvImage& other, int colorMode);
    virtual void Free();
    // Sets every pixel (of the region, when set) to the bytes of `color`, lowest byte first.
    virtual void Fill(int color);

    // Draws the part of the image from (fromX, fromY) one to one at (x, y), at most width x height.
    virtual void DrawAt(platform::DeviceContext& dc, int x, int y, int width, int height, int fromX,
                        int fromY);
    // Shows the image in a top-level window of that name (made on first use).
    virtual void ShowInWindow(const std::string& name);
    // Draws the region (the whole image without one) into the rectangle, whose corners may come
    // in any order: one to one when the sizes match, otherwise scaled.
    virtual void DrawToRect(platform::DeviceContext& dc, const platform::Rect* rect);

    // The held image, or null when empty.
    cv::Mat* GetHeldImage() { return m_image.empty() ? nullptr : &m_image; }
    const cv::Mat* GetHeldImage() const { return m_image.empty() ? nullptr : &m_image; }
    // 8 x channels, or 0 without an image.
    int GetBitsPerPixel() const;
    int GetOrigin() const { return m_origin; }
    void SetOrigin(int origin) { m_origin = origin != 0 ? 1 : 0; }

    // The region of interest of the held image, clipped to it; drawing and saving use it.
    void SetRegion(const cv::Rect& region);
    void ResetRegion() { m_region.reset(); }
    std::optional<cv::Rect> GetRegion() const { return m_region; }

  private:
    cv::Rect RegionOrWhole() const;

    cv::Mat m_image;
    int m_origin = 0;
    std::optional<cv::Rect> m_region;
};
