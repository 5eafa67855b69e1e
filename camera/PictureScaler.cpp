/*
 * Converts camera pictures between pixel formats, ranges and sizes. The conversions that go
 * through libswscale describe themselves as a Shape and end in Run, which keeps one context and
 * builds it again when the Shape differs from the last. FromFrame fills in the source side from a
 * YuvFrame, and ToPacked adds a padded detour for single-plane BGR and BGRX targets. ToVideo420
 * avoids the scaler at equal sizes and works with OpenCV tables instead. The context, its Shape
 * and the padded picture are shared by the calls on an instance, so alternating between shapes on
 * one instance rebuilds the context each time.
 */
#include "camera/PictureScaler.h"

#include <algorithm>
#include <array>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

int FlagsOf(PictureScaler::Filter filter) {
    switch (filter) {
        case PictureScaler::Filter::kNearest:
            return SWS_POINT;
        case PictureScaler::Filter::kNearBilinear:
            return SWS_FAST_BILINEAR;
        case PictureScaler::Filter::kBilinear:
            break;
    }
    // kBilinear leaves the switch to arrive here, so a value is returned whatever the enum holds.
    return SWS_BILINEAR;
}

// Decoders name full-range YUV with formats of their own; libswscale wants the plain format and
// the range apart.
AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRange) {
    // `fullRange` is only ever raised here, never cleared: for a format without a range of its own
    // the caller's value stands.
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            fullRange = true;
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            fullRange = true;
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            fullRange = true;
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            fullRange = true;
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            fullRange = true;
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

// OpenCV looks up tables on its thread pool from this many pixels on.
constexpr int kSerialPixels = (1 << 18) - 1;

// Full-range levels to video range: luma to 16-235, chroma to 16-240 around 128. The tables
// are plain arrays, never destroyed: a camera's thread may still convert while the program
// exits.
cv::Mat VideoRangeTable(bool luma) {
    using Table = std::array<uint8_t, 256>;
    static const auto make = [](bool forLuma) {
        Table table{};
        for (int v = 0; v < 256; ++v) {
            // The ends, worked through: luma 255 gives 16 + 219 = 235; chroma 0 gives 128 - 112.4
            // = 15.6 and chroma 255 gives 128 + 111.6 = 239.6, which saturate_cast rounds to 16
            // and 240. Chroma 128, no colour, stays 128.
            const double mapped =
                forLuma ? 16 + v * 219.0 / 255.0 : 128 + (v - 128) * 224.0 / 255.0;
            table[v] = cv::saturate_cast<uint8_t>(mapped);
        }
        return table;
    };
    // Function-local statics are initialised once even when several threads arrive together, so
    // the tables need no lock.
    static const Table lumaTable = make(true);
    static const Table chromaTable = make(false);
    // The Mat is only a header over the static table and neither copies nor owns it. The
    // const_cast is there because the constructor takes a plain pointer; callers may read the
    // table but must not write through it.
    return cv::Mat(1, 256, CV_8UC1, const_cast<uint8_t*>((luma ? lumaTable : chromaTable).data()));
}

// Grey formats count because they lack the RGB flag too; a format FFmpeg does not know has no
// descriptor and gives false.
bool IsYuvOrGrey(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) == 0;
}

}  // namespace

bool PictureScaler::Run(const Shape& shape, const uint8_t* const src[], const int srcStride[],
                        uint8_t* const dst[], const int dstStride[]) {
    if (shape.srcWidth <= 0 || shape.srcHeight <= 0 || shape.dstWidth <= 0 ||
        shape.dstHeight <= 0) {
        return false;
    }
    // m_shape is set only once a context has been initialised for it, so a context that exists
    // always matches m_shape. After a failure m_context is empty and the next call tries again,
    // even for the same shape.
    if (!m_context || !(shape == m_shape)) {
        m_context.reset();
        SwsContext* c = sws_alloc_context();
        if (c == nullptr) {
            return false;
        }
        // Owned from here on, so the failure path below frees it as well.
        m_context.reset(c);
        // The options must be in place before sws_init_context, which builds the conversion from
        // them. They are set one by one because sws_getContext has no parameters for the two
        // ranges.
        av_opt_set_int(c, "srcw", shape.srcWidth, 0);
        av_opt_set_int(c, "srch", shape.srcHeight, 0);
        av_opt_set_int(c, "src_format", shape.srcFormat, 0);
        av_opt_set_int(c, "dstw", shape.dstWidth, 0);
        av_opt_set_int(c, "dsth", shape.dstHeight, 0);
        av_opt_set_int(c, "dst_format", shape.dstFormat, 0);
        av_opt_set_int(c, "sws_flags", shape.flags, 0);
        av_opt_set_int(c, "src_range", shape.srcFull ? 1 : 0, 0);
        av_opt_set_int(c, "dst_range", shape.dstFull ? 1 : 0, 0);
        if (sws_init_context(c, nullptr, nullptr) < 0) {
            m_context.reset();
            return false;
        }
        m_shape = shape;
    }
    // The whole picture goes in as one slice from row 0, so anything but the full target height in
    // return counts as a failure.
    return sws_scale(m_context.get(), src, srcStride, 0, shape.srcHeight, dst, dstStride) ==
           shape.dstHeight;
}

bool PictureScaler::FromFrame(const YuvFrame& frame, int dstWidth, int dstHeight,
                              AVPixelFormat dstFormat, bool dstFull, int flags,
                              uint8_t* const dst[], const int dstStride[]) {
    const AVFrame* av = frame.Av();
    if (frame.Empty() || av == nullptr) {
        return false;
    }
    Shape shape;
    shape.srcWidth = av->width;
    shape.srcHeight = av->height;
    shape.srcFormat = av->format;
    shape.srcFull = frame.FullRange();
    shape.dstWidth = dstWidth;
    shape.dstHeight = dstHeight;
    shape.dstFormat = dstFormat;
    shape.dstFull = dstFull;
    shape.flags = flags;
    // FFmpeg's own plane pointers and strides are passed on, so row padding in the frame is
    // respected.
    return Run(shape, av->data, av->linesize, dst, dstStride);
}

bool PictureScaler::ToPacked(const YuvFrame& frame, cv::Mat& packed, AVPixelFormat format,
                             int flags) {
    // libswscale's converters convert rows in whole blocks of pixels: into a row that is not a
    // multiple of 16 wide they leave the last pixels unconverted, or write past its end (and so
    // past the end of the last row). Such a picture is converted into a padded one of ours and
    // copied.
    cv::Mat target = packed;
    // A width of 1000 leaves 8 over, so the padded row is (1000 + 15) / 16 * 16 = 1008 pixels. The
    // extra row below takes whatever is written past the end of the last one. The scaler is still
    // told the real width of 1000.
    if (packed.cols % 16 != 0) {
        const int padded = (packed.cols + 15) / 16 * 16;
        // create keeps the memory while size and type stay the same, so a steady stream of
        // pictures allocates once.
        m_padded.create(packed.rows + 1, padded, packed.type());
        target = m_padded(cv::Rect(0, 0, padded, packed.rows));
    }
    uint8_t* dst[4] = {target.data, nullptr, nullptr, nullptr};
    const int stride[4] = {static_cast<int>(target.step[0]), 0, 0, 0};
    if (!FromFrame(frame, packed.cols, packed.rows, format, false, flags, dst, stride)) {
        return false;
    }
    // Different data pointers mean the padded detour was taken. The copied region has the size and
    // type of `packed`, so copyTo writes into its existing memory.
    if (target.data != packed.data) {
        target(cv::Rect(0, 0, packed.cols, packed.rows)).copyTo(packed);
    }
    return true;
}

bool PictureScaler::ToBgr(const YuvFrame& frame, cv::Mat& bgr) {
    if (frame.Empty()) {
        return false;
    }
    bgr.create(frame.Size(), CV_8UC3);
    return ToPacked(frame, bgr, AV_PIX_FMT_BGR24, SWS_BILINEAR);
}

bool PictureScaler::ToBgrx(const YuvFrame& frame, cv::Mat& bgrx, Filter filter) {
    // The target's own size decides the scaling, so it must be allocated beforehand; it is never
    // created here.
    if (frame.Empty() || bgrx.empty() || bgrx.type() != CV_8UC4) {
        return false;
    }
    // BGRA from a picture without alpha comes out opaque: the fourth byte is 255.
    return ToPacked(frame, bgrx, AV_PIX_FMT_BGRA, FlagsOf(filter));
}

bool PictureScaler::ToPlanes(const cv::Mat& bgr, YuvFrame& frame) {
    if (bgr.empty() || bgr.type() != CV_8UC3 ||
        !frame.Allocate(bgr.size(), ChromaLayout::k420, false)) {
        return false;
    }
    // The AVFrame is const but the bytes its data pointers lead to are not, which is how the
    // planes just allocated get written.
    const AVFrame* av = frame.Av();
    Shape shape;
    shape.srcWidth = bgr.cols;
    shape.srcHeight = bgr.rows;
    shape.srcFormat = AV_PIX_FMT_BGR24;
    shape.dstWidth = bgr.cols;
    shape.dstHeight = bgr.rows;
    shape.dstFormat = AV_PIX_FMT_YUV420P;
    // srcFull and dstFull keep their default of false, so the planes come out in video range,
    // matching the `false` given to Allocate.
    shape.flags = SWS_BILINEAR;
    const uint8_t* src[4] = {bgr.data, nullptr, nullptr, nullptr};
    const int stride[4] = {static_cast<int>(bgr.step[0]), 0, 0, 0};
    return Run(shape, src, stride, av->data, av->linesize);
}

// On false the frame may already have been allocated anew, so its earlier picture must not be
// counted on.
bool PictureScaler::ToPlanes(const AVFrame& picture, YuvFrame& frame) {
    if (picture.width <= 0 || picture.height <= 0 ||
        !frame.Allocate({picture.width, picture.height}, ChromaLayout::k420, false)) {
        return false;
    }
    // Full range may be told by the colour range field or by the format itself; either is enough.
    bool full = picture.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(picture.format), full);
    const AVFrame* av = frame.Av();
    Shape shape;
    shape.srcWidth = picture.width;
    shape.srcHeight = picture.height;
    shape.srcFormat = format;
    // An RGB picture may carry the full-range tag too, but the source range is passed on only for
    // YUV and grey.
    shape.srcFull = full && IsYuvOrGrey(format);
    shape.dstWidth = picture.width;
    shape.dstHeight = picture.height;
    shape.dstFormat = AV_PIX_FMT_YUV420P;
    shape.flags = SWS_BILINEAR;
    return Run(shape, picture.data, picture.linesize, av->data, av->linesize);
}

bool PictureScaler::Resize(const YuvFrame& from, cv::Size size, YuvFrame& to) {
    // A frame cannot be resized into itself: Allocate would replace the planes that are still to
    // be read.
    if (from.Empty() || &from == &to || !to.Allocate(size, from.Layout(), from.FullRange())) {
        return false;
    }
    const AVFrame* av = to.Av();
    return FromFrame(from, size.width, size.height, static_cast<AVPixelFormat>(av->format),
                     from.FullRange(), SWS_AREA, av->data, av->linesize);
}

// The scaler gets the start of each plane with the strides of the larger picture, so it fills the
// top-left and leaves the rest alone. A zero or negative size passes the checks here and is
// refused in Run.
bool PictureScaler::ScaleInto(const YuvFrame& from, cv::Size size, Filter filter, YuvFrame& into) {
    const cv::Size room = into.Size();
    if (from.Empty() || &from == &into || into.Layout() != ChromaLayout::k420 ||
        into.FullRange() != from.FullRange() || size.width > room.width ||
        size.height > room.height) {
        return false;
    }
    const AVFrame* av = into.Av();
    return FromFrame(from, size.width, size.height, AV_PIX_FMT_YUV420P, from.FullRange(),
                     FlagsOf(filter), av->data, av->linesize);
}

bool PictureScaler::ToVideo420(const YuvFrame& frame, AVFrame& picture) {
    if (picture.format != AV_PIX_FMT_YUV420P || frame.Empty()) {
        return false;
    }
    if (frame.Size() != cv::Size(picture.width, picture.height)) {
        return FromFrame(frame, picture.width, picture.height, AV_PIX_FMT_YUV420P, false,
                         SWS_BILINEAR, picture.data, picture.linesize);
    }
    // At the same size only the range and the chroma's rows change: tables and a row average,
    // several times cheaper than the scaler.
    const bool full = frame.FullRange();
    // Chroma sides round up, so an odd width of 5 has 3 chroma samples.
    const int chromaWidth = (picture.width + 1) / 2;
    const int chromaHeight = (picture.height + 1) / 2;
    // These are headers over the picture's buffers. OpenCV writes into them only while the output
    // has exactly this size and type; otherwise it would allocate new memory and the picture would
    // stay unchanged.
    cv::Mat y(picture.height, picture.width, CV_8UC1, picture.data[0],
              static_cast<size_t>(picture.linesize[0]));
    cv::Mat u(chromaHeight, chromaWidth, CV_8UC1, picture.data[1],
              static_cast<size_t>(picture.linesize[1]));
    cv::Mat v(chromaHeight, chromaWidth, CV_8UC1, picture.data[2],
              static_cast<size_t>(picture.linesize[2]));
    if (full) {
        // In bands: one call on a whole plane of a camera wakes OpenCV's thread pool for a task
        // far too small for it.
        const cv::Mat from = frame.Y();
        // For a width of 1920 a band is 262143 / 1920 = 136 rows, or 261120 pixels, just under the
        // threshold. The inner max guards the division, the outer one keeps the loop advancing for
        // very wide rows.
        const int band = std::max(1, kSerialPixels / std::max(1, y.cols));
        for (int r = 0; r < y.rows; r += band) {
            const cv::Range rows(r, std::min(r + band, y.rows));
            cv::Mat into = y.rowRange(rows);
            cv::LUT(from.rowRange(rows), VideoRangeTable(true), into);
        }
    } else {
        frame.Y().copyTo(y);
    }
    const std::pair<cv::Mat, cv::Mat> planes[] = {{frame.U(), u}, {frame.V(), v}};
    for (const auto& [from, to] : planes) {
        cv::Mat into = to;
        if (frame.Layout() == ChromaLayout::k422) {
            // Two rows of 4:2:2 chroma make one of 4:2:0: their mean, as the area filter gives.
            cv::resize(from, into, into.size(), 0, 0, cv::INTER_AREA);
            // Range comes after averaging, in place, so the table runs over half as many rows.
            if (full) {
                cv::LUT(into, VideoRangeTable(false), into);
            }
        } else if (full) {
            cv::LUT(from, VideoRangeTable(false), into);
        } else {
            from.copyTo(into);
        }
    }
    return true;
}
