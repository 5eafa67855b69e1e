#include "camera/YuvFrame.h"

#include <algorithm>
#include <cmath>

namespace {

AVPixelFormat FormatOf(ChromaLayout layout) {
    return layout == ChromaLayout::k422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
}

}  // namespace

YuvFrame::YuvFrame(const YuvFrame& other) {
    *this = other;
}

YuvFrame& YuvFrame::operator=(const YuvFrame& other) {
    if (this == &other) {
        return *this;
    }
    if (other.Empty()) {
        Release();
        return *this;
    }
    AVFrame* frame = Writer();
    if (frame == nullptr) {
        return *this;
    }
    av_frame_unref(frame);
    m_compressed = other.m_compressed;
    if (av_frame_ref(frame, other.m_frame.get()) < 0) {
        av_frame_unref(frame);
        m_compressed.reset();
    }
    return *this;
}

AVFrame* YuvFrame::Writer() {
    if (!m_frame) {
        m_frame.reset(av_frame_alloc());
    }
    return m_frame.get();
}

bool YuvFrame::Empty() const {
    return !m_frame || m_frame->data[0] == nullptr || m_frame->width <= 0 || m_frame->height <= 0;
}

cv::Size YuvFrame::Size() const {
    return Empty() ? cv::Size() : cv::Size(m_frame->width, m_frame->height);
}

ChromaLayout YuvFrame::Layout() const {
    return !Empty() && m_frame->format == AV_PIX_FMT_YUV422P ? ChromaLayout::k422
                                                             : ChromaLayout::k420;
}

bool YuvFrame::FullRange() const {
    return !Empty() && m_frame->color_range == AVCOL_RANGE_JPEG;
}

cv::Mat YuvFrame::Y() const {
    if (Empty()) {
        return {};
    }
    return cv::Mat(m_frame->height, m_frame->width, CV_8UC1, m_frame->data[0],
                   static_cast<size_t>(m_frame->linesize[0]));
}

cv::Mat YuvFrame::U() const {
    if (Empty()) {
        return {};
    }
    const int rows = Layout() == ChromaLayout::k420 ? (m_frame->height + 1) / 2 : m_frame->height;
    return cv::Mat(rows, (m_frame->width + 1) / 2, CV_8UC1, m_frame->data[1],
                   static_cast<size_t>(m_frame->linesize[1]));
}

cv::Mat YuvFrame::V() const {
    if (Empty()) {
        return {};
    }
    const int rows = Layout() == ChromaLayout::k420 ? (m_frame->height + 1) / 2 : m_frame->height;
    return cv::Mat(rows, (m_frame->width + 1) / 2, CV_8UC1, m_frame->data[2],
                   static_cast<size_t>(m_frame->linesize[2]));
}

bool YuvFrame::Allocate(cv::Size size, ChromaLayout layout, bool fullRange) {
    if (size.width <= 0 || size.height <= 0) {
        return false;
    }
    AVFrame* frame = Writer();
    if (frame == nullptr) {
        return false;
    }
    const AVPixelFormat format = FormatOf(layout);
    const bool reusable = !Empty() && frame->width == size.width && frame->height == size.height &&
                          frame->format == format && av_frame_is_writable(frame) != 0;
    m_compressed.reset();
    if (!reusable) {
        av_frame_unref(frame);
        frame->format = format;
        frame->width = size.width;
        frame->height = size.height;
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_unref(frame);
            return false;
        }
    }
    frame->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    frame->pts = AV_NOPTS_VALUE;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    return true;
}

bool YuvFrame::MakeWritable() {
    return !Empty() && av_frame_make_writable(m_frame.get()) >= 0;
}

bool YuvFrame::Writable() const {
    return !Empty() && av_frame_is_writable(m_frame.get()) != 0;
}

void YuvFrame::Release() {
    m_compressed.reset();
    if (m_frame) {
        av_frame_unref(m_frame.get());
    }
}

bool YuvFrame::Take(AVFrame& decoded) {
    bool fullRange = decoded.color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat format = static_cast<AVPixelFormat>(decoded.format);
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            format = AV_PIX_FMT_YUV420P;
            fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ422P:
            format = AV_PIX_FMT_YUV422P;
            fullRange = true;
            break;
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUV422P:
            break;
        default:
            return false;
    }
    if (decoded.width <= 0 || decoded.height <= 0 || decoded.data[0] == nullptr) {
        return false;
    }
    AVFrame* frame = Writer();
    if (frame == nullptr) {
        return false;
    }
    av_frame_unref(frame);
    m_compressed.reset();
    av_frame_move_ref(frame, &decoded);
    frame->format = format;
    frame->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return true;
}

cv::Scalar YuvOf(const cv::Scalar& bgr, bool fullRange) {
    const double b = bgr[0];
    const double g = bgr[1];
    const double r = bgr[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = (b - y) / 1.772;
    const double cr = (r - y) / 1.402;
    auto clamp = [](double v) { return std::clamp(std::round(v), 0.0, 255.0); };
    if (fullRange) {
        return {clamp(y), clamp(128 + cb), clamp(128 + cr)};
    }
    return {clamp(16 + y * 219.0 / 255.0), clamp(128 + cb * 224.0 / 255.0),
            clamp(128 + cr * 224.0 / 255.0)};
}
