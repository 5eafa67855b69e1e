#include "camera/V4l2Capture.h"

#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "camera/CameraLog.h"
#include "camera/CameraPropertyPages.h"
#include "camera/V4l2Devices.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kBufferCount = 4;

v4l2_buffer EmptyBuffer() {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    return b;
}

}  // namespace

std::unique_ptr<V4l2Capture> V4l2Capture::Open(V4l2Io& io, const std::string& path,
                                               CameraPropertyPages* properties, int& width,
                                               int& height) {
    V4l2Fd fd(io, io.Open(path));
    if (!fd) {
        qCWarning(lcCamera) << "cannot open" << path.c_str() << ":" << std::strerror(errno);
        return nullptr;
    }
    v4l2_capability cap{};
    if (io.Ioctl(fd.get(), VIDIOC_QUERYCAP, &cap) < 0) {
        qCWarning(lcCamera) << path.c_str() << "is no V4L2 device:" << std::strerror(errno);
        return nullptr;
    }
    const uint32_t caps = NodeCapabilities(cap);
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) {
        return nullptr;
    }
    auto capture = std::make_unique<V4l2Capture>(io, std::move(fd));
    int w = width;
    int h = height;
    if (!capture->Negotiate(properties, CardName(cap), w, h)) {
        return nullptr;
    }
    capture->ReadFrameRate();
    if (!capture->StartStreaming()) {
        return nullptr;
    }
    width = w;
    height = h;
    return capture;
}

V4l2Capture::V4l2Capture(V4l2Io& io, V4l2Fd fd)
    : m_io(io), m_fd(std::move(fd)), m_waitBound(GrabWaitBound(0.0)) {}

V4l2Capture::~V4l2Capture() {
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_io.Ioctl(m_fd.get(), VIDIOC_STREAMOFF, &type);
    }
    // Buffers must be unmapped before the driver can free them.
    m_buffers.clear();
    if (m_buffersRequested) {
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        m_io.Ioctl(m_fd.get(), VIDIOC_REQBUFS, &req);
    }
}

double V4l2Capture::MaxFramesPerSecond(uint32_t pixelformat, int width, int height) {
    double best = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_frmivalenum interval{};
        interval.index = i;
        interval.pixel_format = pixelformat;
        interval.width = static_cast<uint32_t>(width);
        interval.height = static_cast<uint32_t>(height);
        if (m_io.Ioctl(m_fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) {
            break;
        }
        // A stepwise or continuous range gives its shortest interval first.
        const v4l2_fract& f =
            interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        if (f.numerator != 0) {
            best = std::max(best, static_cast<double>(f.denominator) / f.numerator);
        }
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            break;
        }
    }
    return best;
}

V4l2Capture::Format V4l2Capture::ChooseFormat(int width, int height) {
    // Only the camera's own formats count: libv4l2 lists the ones it converts to as well.
    bool yuyv = false;
    uint32_t jpeg = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_io.Ioctl(m_fd.get(), VIDIOC_ENUM_FMT, &desc) < 0) {
            break;
        }
        if ((desc.flags & V4L2_FMT_FLAG_EMULATED) != 0) {
            continue;
        }
        if (desc.pixelformat == V4L2_PIX_FMT_YUYV) {
            yuyv = true;
        } else if (desc.pixelformat == V4L2_PIX_FMT_MJPEG ||
                   desc.pixelformat == V4L2_PIX_FMT_JPEG) {
            jpeg = jpeg != 0 ? jpeg : desc.pixelformat;
        }
    }
    // YUYV costs least to take; a camera that sends it more slowly at this size than JPEG
    // (USB bandwidth) sends JPEG.
    if (yuyv && jpeg != 0 &&
        MaxFramesPerSecond(jpeg, width, height) >
            MaxFramesPerSecond(V4L2_PIX_FMT_YUYV, width, height)) {
        m_jpegFormat = jpeg;
        return Format::kMjpeg;
    }
    if (yuyv) {
        return Format::kYuyv;
    }
    if (jpeg != 0) {
        m_jpegFormat = jpeg;
        return Format::kMjpeg;
    }
    return Format::kBgr24;
}

bool V4l2Capture::Negotiate(CameraPropertyPages* properties, const std::string& title, int& width,
                            int& height) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io.Ioctl(m_fd.get(), VIDIOC_G_FMT, &fmt) < 0) {
        return false;
    }
    v4l2_pix_format& pix = fmt.fmt.pix;
    if (properties != nullptr) {
        properties->ShowDeviceControls(m_io, m_fd.get(), title);
        // The size is left as it is.
        width = static_cast<int>(pix.width);
        height = static_cast<int>(pix.height);
    }
    m_format = ChooseFormat(width, height);
    auto pixelformatOf = [this](Format format) {
        switch (format) {
            case Format::kYuyv:
                return static_cast<uint32_t>(V4L2_PIX_FMT_YUYV);
            case Format::kMjpeg:
                return m_jpegFormat;
            case Format::kBgr24:
                break;
        }
        return static_cast<uint32_t>(V4L2_PIX_FMT_BGR24);
    };
    const uint32_t wanted = pixelformatOf(m_format);
    const bool sizeDiffers =
        pix.width != static_cast<uint32_t>(width) || pix.height != static_cast<uint32_t>(height);
    if (sizeDiffers || pix.pixelformat != wanted) {
        pix.width = static_cast<uint32_t>(width);
        pix.height = static_cast<uint32_t>(height);
        pix.pixelformat = wanted;
        pix.field = V4L2_FIELD_ANY;
        pix.bytesperline = 0;
        pix.sizeimage = 0;
        if (m_io.Ioctl(m_fd.get(), VIDIOC_S_FMT, &fmt) < 0) {
            return false;
        }
    }
    // The driver may have picked another size; read back what it delivers.
    fmt = {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io.Ioctl(m_fd.get(), VIDIOC_G_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != wanted ||
        fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 || fmt.fmt.pix.width > 16384 ||
        fmt.fmt.pix.height > 16384) {
        return false;
    }
    m_width = static_cast<int>(fmt.fmt.pix.width);
    m_height = static_cast<int>(fmt.fmt.pix.height);
    const int bytesPerPixel = m_format == Format::kBgr24 ? 3 : 2;
    m_stride = std::max(static_cast<int>(fmt.fmt.pix.bytesperline), m_width * bytesPerPixel);
    m_fullRange = fmt.fmt.pix.quantization == V4L2_QUANTIZATION_FULL_RANGE;
    if (m_format == Format::kMjpeg) {
        m_jpeg = std::make_unique<JpegDecoder>();
    }
    width = m_width;
    height = m_height;
    return true;
}

void V4l2Capture::ReadFrameRate() {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io.Ioctl(m_fd.get(), VIDIOC_G_PARM, &parm) < 0) {
        return;
    }
    const v4l2_fract& tpf = parm.parm.capture.timeperframe;
    if ((parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0 && tpf.numerator != 0) {
        m_waitBound = GrabWaitBound(static_cast<double>(tpf.denominator) / tpf.numerator);
    }
}

bool V4l2Capture::StartStreaming() {
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (m_io.Ioctl(m_fd.get(), VIDIOC_REQBUFS, &req) < 0) {
        return false;
    }
    m_buffersRequested = true;
    if (req.count == 0) {
        return false;
    }
    m_buffers.reserve(req.count);
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer b = EmptyBuffer();
        b.index = i;
        if (m_io.Ioctl(m_fd.get(), VIDIOC_QUERYBUF, &b) < 0) {
            return false;
        }
        void* address = m_io.Map(m_fd.get(), b.length, b.m.offset);
        if (address == nullptr) {
            return false;
        }
        m_buffers.emplace_back(m_io, address, b.length);
    }
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer b = EmptyBuffer();
        b.index = i;
        if (m_io.Ioctl(m_fd.get(), VIDIOC_QBUF, &b) < 0) {
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io.Ioctl(m_fd.get(), VIDIOC_STREAMON, &type) < 0) {
        return false;
    }
    m_streaming = true;
    return true;
}

void V4l2Capture::Requeue(v4l2_buffer& buffer) {
    buffer.flags = 0;
    buffer.bytesused = 0;
    m_io.Ioctl(m_fd.get(), VIDIOC_QBUF, &buffer);
}

V4l2Capture::Dequeued V4l2Capture::DequeueNewest(v4l2_buffer& newest) {
    bool have = false;
    // Every buffer can be dequeued at most once per pass; the bound only guards a broken driver.
    for (size_t i = 0; i < 2 * m_buffers.size() + 2; ++i) {
        v4l2_buffer b = EmptyBuffer();
        if (m_io.Ioctl(m_fd.get(), VIDIOC_DQBUF, &b) < 0) {
            const int error = errno;
            if (have || error == EAGAIN) {
                break;
            }
            return error == ENODEV ? Dequeued::kGone : Dequeued::kFailed;
        }
        if (b.index >= m_buffers.size()) {
            continue;
        }
        if ((b.flags & V4L2_BUF_FLAG_ERROR) != 0) {
            Requeue(b);
            continue;
        }
        if (have) {
            Requeue(newest);
        }
        newest = b;
        have = true;
    }
    return have ? Dequeued::kFrame : Dequeued::kNone;
}

namespace {

// YUYV rows into 4:2:2 planes: every pixel's luma, every pair's chroma.
void Deinterleave(const uint8_t* src, int stride, YuvFrame& frame) {
    cv::Mat y = frame.Y();
    cv::Mat u = frame.U();
    cv::Mat v = frame.V();
    const int pairs = y.cols / 2;
    for (int row = 0; row < y.rows; ++row) {
        const uint8_t* s = src + static_cast<size_t>(row) * stride;
        uint8_t* yr = y.ptr<uint8_t>(row);
        uint8_t* ur = u.ptr<uint8_t>(row);
        uint8_t* vr = v.ptr<uint8_t>(row);
        for (int i = 0; i < pairs; ++i, s += 4) {
            yr[2 * i] = s[0];
            ur[i] = s[1];
            yr[2 * i + 1] = s[2];
            vr[i] = s[3];
        }
        if ((y.cols & 1) != 0) {
            yr[y.cols - 1] = s[0];
            ur[pairs] = s[1];
            vr[pairs] = s[3];
        }
    }
}

}  // namespace

bool V4l2Capture::ConvertFrame(const v4l2_buffer& buffer, YuvFrame& frame) {
    const V4l2Mapping& mapping = m_buffers[buffer.index];
    const size_t used = std::min<size_t>(buffer.bytesused, mapping.size());
    const unsigned char* src = mapping.data();
    if (m_format == Format::kMjpeg) {
        const cv::Size size(m_width, m_height);
        if (!m_reduced.Decode(src, used, size, m_decoded) &&
            (!m_jpeg || !m_jpeg->Decode(src, used, m_decoded))) {
            return false;
        }
        if (m_decoded.FullSize() == size) {
            frame.Swap(m_decoded);
            return true;
        }
        return m_scaler.Resize(m_decoded, {m_width, m_height}, frame);
    }
    const size_t rowBytes = static_cast<size_t>(m_width) * (m_format == Format::kYuyv ? 2 : 3);
    const size_t needed = static_cast<size_t>(m_stride) * (m_height - 1) + rowBytes;
    // A short buffer means the conversion or the transfer failed.
    if (used < needed) {
        return false;
    }
    if (m_format == Format::kYuyv) {
        if (!frame.Allocate({m_width, m_height}, ChromaLayout::k422, m_fullRange)) {
            return false;
        }
        Deinterleave(src, m_stride, frame);
        return true;
    }
    const cv::Mat bgr(m_height, m_width, CV_8UC3, const_cast<unsigned char*>(src),
                      static_cast<size_t>(m_stride));
    return m_scaler.ToPlanes(bgr, frame);
}

bool V4l2Capture::Grab(YuvFrame& frame) {
    const Clock::time_point deadline = Clock::now() + m_waitBound;
    auto fail = [deadline] {
        std::this_thread::sleep_until(deadline);
        return false;
    };
    if (!m_streaming || m_gone) {
        return fail();
    }
    for (;;) {
        v4l2_buffer b = EmptyBuffer();
        switch (DequeueNewest(b)) {
            case Dequeued::kFrame: {
                const bool converted = ConvertFrame(b, frame);
                Requeue(b);
                return converted ? true : fail();
            }
            case Dequeued::kGone:
                qCWarning(lcCamera) << "V4L2 device vanished";
                m_gone = true;
                return fail();
            case Dequeued::kFailed:
                return fail();
            case Dequeued::kNone:
                break;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        short revents = 0;
        const int r = m_io.Poll(m_fd.get(), static_cast<int>(left), revents);
        if (r < 0 && errno != EINTR) {
            return fail();
        }
        if (r > 0 && (revents & POLLIN) == 0 && (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            qCWarning(lcCamera) << "V4L2 device vanished";
            m_gone = true;
            return fail();
        }
    }
}
