#include "camera/CvvImage.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/DeviceContext.h"
#include "platform/ImageWindow.h"

namespace {

constexpr int kMaxSide = 10000;

int ImreadFlags(int colorMode) {
    if (colorMode > 0) {
        return cv::IMREAD_COLOR;
    }
    return colorMode == 0 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_UNCHANGED;
}

// Reads a picture file as 8-bit; empty when it cannot be read.
cv::Mat ReadPicture(const std::string& file, int colorMode) {
    cv::Mat picture;
    try {
        picture = cv::imread(file, ImreadFlags(colorMode));
    } catch (const cv::Exception&) {
        return {};
    }
    if (!picture.empty() && picture.depth() != CV_8U) {
        const double scale = picture.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
        cv::Mat eight;
        picture.convertTo(eight, CV_8U, scale);
        picture = eight;
    }
    return picture;
}

}  // namespace

CvvImage::~CvvImage() {
    CvvImage::Free();
}

int CvvImage::GetBitsPerPixel() const {
    return m_image.empty() ? 0 : 8 * m_image.channels();
}

bool CvvImage::Create(int width, int height, int bitsPerPixel, int origin) {
    if ((bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 ||
        height <= 0 || width >= kMaxSide || height >= kMaxSide || (origin != 0 && origin != 1)) {
        return false;
    }
    if (m_image.empty() || GetBitsPerPixel() != bitsPerPixel || m_image.cols != width ||
        m_image.rows != height) {
        Free();
        m_image.create(height, width, CV_8UC(bitsPerPixel / 8));
    }
    m_origin = origin;
    return !m_image.empty();
}

void CvvImage::CopyFrom(const Source& source, int colorMode) {
    const cv::Mat& src = source.image;
    if (src.empty() || src.dims != 2 || src.depth() != CV_8U) {
        return;
    }
    const int channels = src.channels();
    if (channels != 1 && channels != 3 && channels != 4) {
        return;
    }
    const cv::Rect whole(0, 0, src.cols, src.rows);
    const cv::Rect region = source.region ? (*source.region & whole) : whole;
    if (region.empty()) {
        return;
    }
    if (colorMode < 0) {
        colorMode = channels > 1 ? 1 : 0;
    }
    const int outChannels = colorMode != 0 ? (channels > 1 ? channels : 3) : 1;
    // The view keeps the source's pixels alive even when the source is our own image.
    const cv::Mat view = src(region);
    if (!Create(region.width, region.height, outChannels * 8, source.origin != 0 ? 1 : 0)) {
        return;
    }
    if (channels == outChannels) {
        view.copyTo(m_image);
    } else if (outChannels == 3) {
        cv::cvtColor(view, m_image, cv::COLOR_GRAY2BGR);
    } else {
        cv::cvtColor(view, m_image, channels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    }
    m_region.reset();
}

void CvvImage::CopyFrom(const CvvImage& other, int colorMode) {
    if (!other.m_image.empty()) {
        CopyFrom(Source(other.m_image, other.m_origin, other.m_region), colorMode);
    }
}

bool CvvImage::Load(const std::string& file, int colorMode) {
    const cv::Mat picture = ReadPicture(file, colorMode);
    if (picture.empty()) {
        return false;
    }
    CopyFrom(Source(picture), colorMode);
    return true;
}

bool CvvImage::LoadRegion(const std::string& file, int colorMode, const platform::Rect& rect) {
    return LoadRegion(
        file, colorMode,
        cv::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

bool CvvImage::LoadRegion(const std::string& file, int colorMode, const cv::Rect& region) {
    if (region.width < 0 || region.height < 0) {
        return false;
    }
    const cv::Mat picture = ReadPicture(file, colorMode);
    if (picture.empty()) {
        return false;
    }
    cv::Rect r = region;
    if (r.width == 0 || r.height == 0) {
        r = cv::Rect(0, 0, picture.cols, picture.rows);
    }
    if (r.x > picture.cols || r.y > picture.rows || r.x + r.width < 0 || r.y + r.height < 0) {
        return false;
    }
    if (r.x < 0) {
        r.width += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.height += r.y;
        r.y = 0;
    }
    r.width = std::min(r.width, picture.cols - r.x);
    r.height = std::min(r.height, picture.rows - r.y);
    // A region that only touches the picture's edge holds no pixel.
    if (r.width <= 0 || r.height <= 0) {
        return false;
    }
    CopyFrom(Source(picture, 0, r), colorMode);
    return true;
}

bool CvvImage::Save(const std::string& file) {
    if (m_image.empty()) {
        return false;
    }
    cv::Mat picture = m_image(RegionOrWhole());
    if (m_origin != 0) {
        cv::Mat upright;
        cv::flip(picture, upright, 0);
        picture = upright;
    }
    try {
        cv::imwrite(file, picture);
    } catch (const cv::Exception&) {
        // An unknown extension throws; the result is not reported either way.
    }
    return true;
}

void CvvImage::Free() {
    m_image.release();
    m_region.reset();
}

void CvvImage::Fill(int color) {
    if (m_image.empty()) {
        return;
    }
    const auto c = static_cast<unsigned>(color);
    m_image(RegionOrWhole()).setTo(cv::Scalar(c & 255, (c >> 8) & 255, (c >> 16) & 255, c >> 24));
}

void CvvImage::DrawAt(platform::DeviceContext& dc, int x, int y, int width, int height, int fromX,
                      int fromY) {
    if (m_image.empty()) {
        return;
    }
    fromX = std::min(std::max(fromX, 0), m_image.cols - 1);
    fromY = std::min(std::max(fromY, 0), m_image.rows - 1);
    width = std::max(std::min(m_image.cols - fromX, width), 0);
    height = std::max(std::min(m_image.rows - fromY, height), 0);
    dc.SetDIBitsToDevice(x, y, width, height, fromX, fromY, {m_image, m_origin != 0});
}

void CvvImage::ShowInWindow(const std::string& name) {
    if (!m_image.empty()) {
        ShowImageInWindow(name, m_image, m_origin != 0);
    }
}

void CvvImage::DrawToRect(platform::DeviceContext& dc, const platform::Rect* rect) {
    if (rect == nullptr || m_image.empty()) {
        return;
    }
    const cv::Rect src = RegionOrWhole();
    const int left = std::min(rect->left, rect->right);
    const int top = std::min(rect->top, rect->bottom);
    const cv::Rect dst(left, top, std::max(rect->left, rect->right) - left,
                       std::max(rect->top, rect->bottom) - top);
    if (src.width == dst.width && src.height == dst.height) {
        DrawAt(dc, dst.x, dst.y, dst.width, dst.height, src.x, src.y);
        return;
    }
    dc.SetStretchBltMode(src.width > dst.width ? platform::StretchMode::kHalftone
                                               : platform::StretchMode::kColorOnColor);
    dc.StretchDIBits(dst.x, dst.y, dst.width, dst.height, src.x, src.y, src.width, src.height,
                     {m_image, m_origin != 0});
}

void CvvImage::SetRegion(const cv::Rect& region) {
    if (m_image.empty()) {
        return;
    }
    const cv::Rect clipped = region & cv::Rect(0, 0, m_image.cols, m_image.rows);
    if (clipped.empty()) {
        m_region.reset();
    } else {
        m_region = clipped;
    }
}

cv::Rect CvvImage::RegionOrWhole() const {
    return m_region ? *m_region : cv::Rect(0, 0, m_image.cols, m_image.rows);
}
