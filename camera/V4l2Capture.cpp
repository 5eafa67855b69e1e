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

bool V4l2Capture::Negotiate(CameraPropertyPages* properties, const std::string& title, int& width,
                            int& height) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io.Ioctl(m_fd.get(), VIDIOC_G_FMT, &fmt) < 0) {
        return false;
    }
    v4l2_pix_format& pix = fmt.fmt.pix;
    bool set = false;
    if (properties != nullptr) {
        properties->ShowDeviceControls(m_io, m_fd.get(), title);
    } else if (static_cast<int64_t>(pix.sizeimage) != static_cast<int64_t>(width) * height * 3) {
        pix.width = static_cast<uint32_t>(width);
        pix.height = static_cast<uint32_t>(height);
        set = true;
    }
    // Frames are always wanted in BGR24; libv4l2 converts from what the device sends.
    if (set || pix.pixelformat != V4L2_PIX_FMT_BGR24) {
        pix.pixelformat = V4L2_PIX_FMT_BGR24;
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
    if (m_io.Ioctl(m_fd.get(), VIDIOC_G_FMT, &fmt) < 0 ||
        fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || fmt.fmt.pix.width == 0 ||
        fmt.fmt.pix.height == 0 || fmt.fmt.pix.width > 16384 || fmt.fmt.pix.height > 16384) {
        return false;
    }
    m_width = static_cast<int>(fmt.fmt.pix.width);
    m_height = static_cast<int>(fmt.fmt.pix.height);
    m_stride = std::max(static_cast<int>(fmt.fmt.pix.bytesperline), m_width * 3);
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

bool V4l2Capture::CopyFrame(const v4l2_buffer& buffer, cv::Mat& frame) const {
    const V4l2Mapping& mapping = m_buffers[buffer.index];
    const size_t rowBytes = static_cast<size_t>(m_width) * 3;
    const size_t needed = static_cast<size_t>(m_stride) * (m_height - 1) + rowBytes;
    // A short buffer means the conversion or the transfer failed.
    if (buffer.bytesused < needed || mapping.size() < needed) {
        return false;
    }
    frame.create(m_height, m_width, CV_8UC3);
    const unsigned char* src = mapping.data();
    if (static_cast<size_t>(m_stride) == rowBytes && frame.isContinuous()) {
        std::memcpy(frame.data, src, rowBytes * m_height);
    } else {
        for (int y = 0; y < m_height; ++y) {
            std::memcpy(frame.ptr(y), src + static_cast<size_t>(y) * m_stride, rowBytes);
        }
    }
    return true;
}

bool V4l2Capture::Grab(cv::Mat& frame) {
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
                const bool copied = CopyFrame(b, frame);
                Requeue(b);
                return copied ? true : fail();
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
