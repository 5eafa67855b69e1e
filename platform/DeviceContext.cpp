#include "platform/DeviceContext.h"

#include <QImage>
#include <QPainter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace platform {

namespace {

bool IsDrawable(const cv::Mat& m) {
    return !m.empty() && m.dims == 2 && m.depth() == CV_8U &&
           (m.channels() == 1 || m.channels() == 3 || m.channels() == 4);
}

QImage::Format FormatOf(int channels) {
    switch (channels) {
        case 1:
            return QImage::Format_Grayscale8;
        case 3:
            return QImage::Format_BGR888;
        default:
            return QImage::Format_RGB32;
    }
}

// A read-only QImage header over the rows, sharing their memory.
QImage WrapRows(const cv::Mat& rows) {
    return QImage(static_cast<const uchar*>(rows.data), rows.cols, rows.rows,
                  static_cast<qsizetype>(rows.step[0]), FormatOf(rows.channels()));
}

// Shrinks by averaging areas. OpenCV's area filter is several times slower at fractional ratios
// than at whole ones, so a picture whose sides divide by whole factors is first reduced by them
// and only the rest, under a factor of two, is interpolated.
void ShrinkSmoothly(const cv::Mat& source, cv::Mat& scaled, cv::Size size) {
    const int fx = source.cols / size.width;
    const int fy = source.rows / size.height;
    const bool whole = source.cols % size.width == 0 && source.rows % size.height == 0;
    if (whole || fx < 1 || fy < 1 || (fx == 1 && fy == 1) || source.cols % fx != 0 ||
        source.rows % fy != 0) {
        cv::resize(source, scaled, size, 0, 0, cv::INTER_AREA);
        return;
    }
    cv::Mat reduced;
    cv::resize(source, reduced, cv::Size(source.cols / fx, source.rows / fy), 0, 0, cv::INTER_AREA);
    cv::resize(reduced, scaled, size, 0, 0, cv::INTER_LINEAR);
}

}  // namespace

DeviceContext::DeviceContext(QPainter& painter) : m_painter(&painter) {}

DeviceContext::DeviceContext(QImage& target)
    : m_ownPainter(std::make_unique<QPainter>(&target)), m_painter(m_ownPainter.get()) {}

DeviceContext::~DeviceContext() = default;

StretchMode DeviceContext::SetStretchBltMode(StretchMode mode) {
    const StretchMode previous = m_mode;
    m_mode = mode;
    return previous;
}

void DeviceContext::DrawRows(int x, int y, const cv::Mat& rows, bool bottomUp) {
    const QImage image = WrapRows(rows);
    if (bottomUp) {
        m_painter->drawImage(QPoint(x, y), image.mirrored(false, true));
    } else {
        m_painter->drawImage(QPoint(x, y), image);
    }
}

bool DeviceContext::SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY,
                                      const BitmapBits& bits) {
    if (!m_painter->isActive() || !IsDrawable(bits.pixels) || width <= 0 || height <= 0) {
        return false;
    }
    const cv::Rect wanted(srcX, srcY, width, height);
    const cv::Rect clipped = wanted & cv::Rect(0, 0, bits.pixels.cols, bits.pixels.rows);
    if (clipped.empty()) {
        return false;
    }
    // Keep the part that survived clipping where it would have been drawn.
    const int dx = x + (clipped.x - wanted.x);
    const int dy =
        bits.bottomUp ? y + (wanted.br().y - clipped.br().y) : y + (clipped.y - wanted.y);
    DrawRows(dx, dy, bits.pixels(clipped), bits.bottomUp);
    return true;
}

bool DeviceContext::StretchDIBits(int x, int y, int width, int height, int srcX, int srcY,
                                  int srcWidth, int srcHeight, const BitmapBits& bits) {
    if (!m_painter->isActive() || !IsDrawable(bits.pixels) || width <= 0 || height <= 0) {
        return false;
    }
    const cv::Rect source(srcX, srcY, srcWidth, srcHeight);
    if (source.empty() || (source & cv::Rect(0, 0, bits.pixels.cols, bits.pixels.rows)) != source) {
        return false;
    }
    cv::Mat scaled;
    if (m_mode == StretchMode::kHalftone) {
        ShrinkSmoothly(bits.pixels(source), scaled, cv::Size(width, height));
    } else {
        cv::resize(bits.pixels(source), scaled, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
    }
    DrawRows(x, y, scaled, bits.bottomUp);
    return true;
}

}  // namespace platform
