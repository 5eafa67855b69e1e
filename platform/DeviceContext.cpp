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

// Shrinks smoothly at a cost that follows the target's pixels. OpenCV's area filter is several
// times slower at fractional ratios than at whole ones (2 ms against 0.3 ms for a camera picture
// into a preview cell), so a picture is first reduced by the whole factors its sides divide by,
// with areas averaged, and only the rest, under a factor of two, is interpolated.
void ShrinkSmoothly(const cv::Mat& source, cv::Mat& scaled, cv::Size size, cv::Mat& reduced) {
    const int fx = source.cols / size.width;
    const int fy = source.rows / size.height;
    const bool whole = source.cols % size.width == 0 && source.rows % size.height == 0;
    if (whole || fx < 1 || fy < 1 || source.cols % fx != 0 || source.rows % fy != 0) {
        cv::resize(source, scaled, size, 0, 0, cv::INTER_AREA);
        return;
    }
    if (fx == 1 && fy == 1) {
        cv::resize(source, scaled, size, 0, 0, cv::INTER_LINEAR);
        return;
    }
    cv::resize(source, reduced, cv::Size(source.cols / fx, source.rows / fy), 0, 0, cv::INTER_AREA);
    cv::resize(reduced, scaled, size, 0, 0, cv::INTER_LINEAR);
}

bool HoldsBgrx(const QImage& image) {
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
           image.format() == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

void StretchPixels(const cv::Mat& source, cv::Mat& target, cv::Size size, StretchMode mode,
                   cv::Mat& reduced) {
    if (mode == StretchMode::kHalftone) {
        ShrinkSmoothly(source, target, size, reduced);
    } else {
        cv::resize(source, target, size, 0, 0, cv::INTER_NEAREST);
    }
}

DeviceContext::DeviceContext(QPainter& painter) : m_painter(&painter) {}

DeviceContext::DeviceContext(QImage& target) : m_target(&target) {}

DeviceContext::~DeviceContext() = default;

QPainter& DeviceContext::Painter() {
    if (m_painter == nullptr) {
        m_ownPainter = std::make_unique<QPainter>(m_target);
        m_painter = m_ownPainter.get();
    }
    return *m_painter;
}

bool DeviceContext::IsActive() const {
    return m_painter != nullptr ? m_painter->isActive() : !m_target->isNull();
}

StretchMode DeviceContext::SetStretchBltMode(StretchMode mode) {
    const StretchMode previous = m_mode;
    m_mode = mode;
    return previous;
}

void DeviceContext::DrawRows(int x, int y, const cv::Mat& rows, bool bottomUp) {
    if (WriteRows(x, y, rows, bottomUp)) {
        return;
    }
    const QImage image = WrapRows(rows);
    if (bottomUp) {
        Painter().drawImage(QPoint(x, y), image.mirrored(false, true));
    } else {
        Painter().drawImage(QPoint(x, y), image);
    }
}

bool DeviceContext::WriteRows(int x, int y, const cv::Mat& rows, bool bottomUp) {
    if (m_target == nullptr || bottomUp || !HoldsBgrx(*m_target)) {
        return false;
    }
    const cv::Rect wanted(x, y, rows.cols, rows.rows);
    const cv::Rect inside = wanted & cv::Rect(0, 0, m_target->width(), m_target->height());
    if (inside.empty()) {
        return true;
    }
    cv::Mat pixels(m_target->height(), m_target->width(), CV_8UC4, m_target->bits(),
                   static_cast<size_t>(m_target->bytesPerLine()));
    cv::Mat into = pixels(inside);
    const cv::Mat from = rows(cv::Rect(inside.x - x, inside.y - y, inside.width, inside.height));
    // Writes into `into` where it lies: its size and type already match.
    if (rows.channels() == 4) {
        // The fourth byte may hold anything, which these formats read as alpha: it is set
        // opaque on the way, in the one pass that copies.
        for (int r = 0; r < from.rows; ++r) {
            const uint32_t* in = from.ptr<uint32_t>(r);
            uint32_t* out = into.ptr<uint32_t>(r);
            for (int c = 0; c < from.cols; ++c) {
                out[c] = in[c] | 0xff000000u;
            }
        }
    } else {
        cv::cvtColor(from, into, rows.channels() == 3 ? cv::COLOR_BGR2BGRA : cv::COLOR_GRAY2BGRA);
    }
    return true;
}

bool DeviceContext::SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY,
                                      const BitmapBits& bits) {
    if (!IsActive() || !IsDrawable(bits.pixels) || width <= 0 || height <= 0) {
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
    if (!IsActive() || !IsDrawable(bits.pixels) || width <= 0 || height <= 0) {
        return false;
    }
    const cv::Rect source(srcX, srcY, srcWidth, srcHeight);
    if (source.empty() || (source & cv::Rect(0, 0, bits.pixels.cols, bits.pixels.rows)) != source) {
        return false;
    }
    StretchPixels(bits.pixels(source), m_scaled, cv::Size(width, height), m_mode, m_reduced);
    DrawRows(x, y, m_scaled, bits.bottomUp);
    return true;
}

}  // namespace platform
