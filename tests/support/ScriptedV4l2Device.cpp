/*
 * Plays V4L2 capture devices in memory, behind the calls of the device layer it stands in for. A
 * client opens a node, sets a format, requests, maps and queues buffers and starts streaming; the
 * test then pushes frames. Deliver encodes each into a queued buffer, lists it as done and wakes
 * Poll, after which VIDIOC_DQBUF hands it out. One mutex guards nodes, descriptors, mappings and
 * the control log, and the condition variable reports both new frames and unplugging.
 */
#include "ScriptedV4l2Device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Spacing of the buffer offsets: VIDIOC_QUERYBUF gives index * kPage and Map divides it back, so
// buffer 2 is 8192. The offset is only a token, and a buffer may be far larger than a page.
constexpr int64_t kPage = 4096;

}  // namespace

ScriptedV4l2Device::ScriptedV4l2Device(std::vector<Node> nodes) {
    for (Node& node : nodes) {
        AddNode(std::move(node));
    }
    SetV4l2Io(this);
}

ScriptedV4l2Device::~ScriptedV4l2Device() {
    SetV4l2Io(nullptr);
}

void ScriptedV4l2Device::AddNode(Node node) {
    std::lock_guard lock(m_mutex);
    State state;
    state.node = std::move(node);
    // Kept apart from node.pixelformat, which VIDIOC_S_FMT changes later; the list of native
    // formats must not change with it.
    state.own.push_back(state.node.pixelformat);
    state.own.insert(state.own.end(), state.node.alsoOffers.begin(), state.node.alsoOffers.end());
    m_states.push_back(std::move(state));
}

// The caller must hold m_mutex and use the reference only under it, as AddNode may move the
// states. An unknown path throws, so a mistyped path in a test does not pass unnoticed.
ScriptedV4l2Device::State& ScriptedV4l2Device::StateAt(const std::string& path) {
    for (State& state : m_states) {
        if (state.node.path == path) {
            return state;
        }
    }
    throw std::invalid_argument("no scripted node " + path);
}

// Descriptors map to indices, not pointers, so they stay valid when AddNode grows the vector. The
// result is null for a closed or unknown descriptor.
ScriptedV4l2Device::State* ScriptedV4l2Device::StateOf(int fd) {
    const auto it = m_fds.find(fd);
    return it == m_fds.end() ? nullptr : &m_states[it->second];
}

// Bytes per row: 640 pixels take 1280 as YUYV and 1920 plus rowPadding as BGR24. MJPEG has no real
// stride; it uses the two-byte figure to size its buffers.
uint32_t ScriptedV4l2Device::Stride(const Node& node) const {
    switch (node.pixelformat) {
        case V4L2_PIX_FMT_BGR24:
        case V4L2_PIX_FMT_RGB24:
            return node.width * 3 + (node.pixelformat == V4L2_PIX_FMT_BGR24 ? node.rowPadding : 0);
        default:
            return node.width * 2;
    }
}

void ScriptedV4l2Device::FillFormat(const Node& node, v4l2_pix_format& pix) const {
    pix.width = node.width;
    pix.height = node.height;
    pix.pixelformat = node.pixelformat;
    pix.field = V4L2_FIELD_NONE;
    const bool compressed = node.pixelformat == V4L2_PIX_FMT_MJPEG;
    // Compressed data has no fixed row length, so it reports 0, while sizeimage still gives the
    // room for one frame: 1280 * 480 = 614400 bytes at 640x480.
    pix.bytesperline = compressed ? 0 : Stride(node);
    pix.sizeimage = Stride(node) * node.height;
}

// The frame as the device sends it in its current format.
std::vector<unsigned char> ScriptedV4l2Device::Encode(const Node& node, const cv::Mat& bgr) const {
    const uint32_t stride = Stride(node);
    std::vector<unsigned char> bytes(static_cast<size_t>(stride) * node.height, 0);
    // A picture larger than the node is cropped and a smaller one leaves zero bytes around it.
    // MJPEG ignores these limits and encodes the picture at its own size.
    const int rows = std::min<int>(static_cast<int>(node.height), bgr.rows);
    const int cols = std::min<int>(static_cast<int>(node.width), bgr.cols);
    if (node.pixelformat == V4L2_PIX_FMT_MJPEG) {
        std::vector<unsigned char> jpeg;
        cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
        return jpeg;
    }
    if (node.pixelformat == V4L2_PIX_FMT_YUYV) {
        // BT.601 in video range, chroma of each pair averaged.
        cv::Mat ycrcb;
        cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
        for (int y = 0; y < rows; ++y) {
            unsigned char* out = bytes.data() + static_cast<size_t>(y) * stride;
            const cv::Vec3b* in = ycrcb.ptr<cv::Vec3b>(y);
            // Two pixels share one chroma pair, so the last column of an odd width is left at
            // zero.
            for (int x = 0; x + 1 < cols; x += 2) {
                // Squeezes 0..255 into 16..235: 255 gives 16 + 219 = 235.
                auto video = [](int v) { return static_cast<unsigned char>(16 + v * 219 / 255); };
                // Scales around the neutral 128: two samples of 0 give 128 - 112 = 16, two of 255
                // give 128 + 111 = 239.
                auto chroma = [](int a, int b) {
                    return static_cast<unsigned char>(128 + ((a + b) / 2 - 128) * 224 / 255);
                };
                out[2 * x] = video(in[x][0]);
                // OpenCV orders the channels Y, Cr, Cb, but YUYV stores Cb before Cr, hence index
                // 2 here and index 1 below.
                out[2 * x + 1] = chroma(in[x][2], in[x + 1][2]);
                out[2 * x + 2] = video(in[x + 1][0]);
                out[2 * x + 3] = chroma(in[x][1], in[x + 1][1]);
            }
        }
        return bytes;
    }
    // Copied row by row, because the target rows may carry padding and the rows of a Mat need not
    // be contiguous.
    for (int y = 0; y < rows; ++y) {
        std::memcpy(bytes.data() + static_cast<size_t>(y) * stride, bgr.ptr(y),
                    static_cast<size_t>(cols) * 3);
    }
    return bytes;
}

// Follows the system call convention, so a caller can read errno after -1 as with a real device.
int ScriptedV4l2Device::Fail(int error) const {
    errno = error;
    return -1;
}

// Common path of the three Push methods. A null bgr leaves the picture all zero; flags and
// shortFrame only change what the buffer reports about itself.
void ScriptedV4l2Device::Deliver(const std::string& path, const cv::Mat* bgr, uint32_t flags,
                                 bool shortFrame) {
    {
        std::lock_guard lock(m_mutex);
        State& state = StateAt(path);
        if (!state.streaming) {
            return;
        }
        // Takes the queued buffer with the lowest index, not the one queued longest; the done list
        // keeps the order of delivery.
        const auto queued = std::find_if(state.buffers.begin(), state.buffers.end(),
                                         [](const Buffer& b) { return b.queued; });
        if (queued == state.buffers.end()) {
            return;
        }
        Buffer& buffer = *queued;
        const uint32_t stride = Stride(state.node);
        // Wiped so that an error or short frame cannot show pixels of an earlier one.
        std::fill(buffer.memory.begin(), buffer.memory.end(), 0);
        uint32_t used = stride * state.node.height;
        if (bgr != nullptr) {
            const std::vector<unsigned char> bytes = Encode(state.node, *bgr);
            // The memory was sized at VIDIOC_REQBUFS; a JPEG that needs more is cut off there.
            const size_t n = std::min(bytes.size(), buffer.memory.size());
            std::memcpy(buffer.memory.data(), bytes.data(), n);
            // Raw formats report the full image size, MJPEG the bytes really written.
            used = static_cast<uint32_t>(state.node.pixelformat == V4L2_PIX_FMT_MJPEG ? n : used);
        }
        buffer.queued = false;
        buffer.flags = flags;
        // A short frame claims a single row: 1280 of 614400 bytes for YUYV at 640x480.
        buffer.bytesused = shortFrame ? stride : used;
        // Counts delivered frames only, so a dropped frame leaves no gap in the numbers.
        buffer.sequence = state.sequence++;
        state.done.push_back(static_cast<uint32_t>(queued - state.buffers.begin()));
    }
    // Notified after the lock is released, so a woken Poll can take it at once. All waiters wake,
    // since the nodes share one condition variable.
    m_filled.notify_all();
}

void ScriptedV4l2Device::PushFrame(const std::string& path, const cv::Mat& bgr) {
    Deliver(path, &bgr, 0, false);
}

void ScriptedV4l2Device::PushErrorFrame(const std::string& path) {
    Deliver(path, nullptr, V4L2_BUF_FLAG_ERROR, false);
}

void ScriptedV4l2Device::PushShortFrame(const std::string& path) {
    Deliver(path, nullptr, 0, true);
}

void ScriptedV4l2Device::Unplug(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        // Open descriptors stay in the table, but Poll and Ioctl report the loss on them; Open and
        // DeviceNodes pass the node over.
        StateAt(path).unplugged = true;
    }
    m_filled.notify_all();
}

int ScriptedV4l2Device::SetFormatCount(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    // The cast only reaches the non-const lookup; nothing is changed through it.
    return const_cast<ScriptedV4l2Device*>(this)->StateAt(path).setFormatCount;
}

uint32_t ScriptedV4l2Device::CurrentFormat(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return const_cast<ScriptedV4l2Device*>(this)->StateAt(path).node.pixelformat;
}

std::pair<uint32_t, uint32_t> ScriptedV4l2Device::LastRequestedSize(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return const_cast<ScriptedV4l2Device*>(this)->StateAt(path).lastRequested;
}

std::vector<std::pair<uint32_t, int>> ScriptedV4l2Device::SetControls() const {
    std::lock_guard lock(m_mutex);
    return m_setControls;
}

int ScriptedV4l2Device::OpenDescriptors() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_fds.size());
}

int ScriptedV4l2Device::LiveMappings() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_mappings.size());
}

std::vector<std::string> ScriptedV4l2Device::DeviceNodes() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> nodes;
    for (const State& state : m_states) {
        if (!state.unplugged) {
            nodes.push_back(state.node.path);
        }
    }
    return nodes;
}

int ScriptedV4l2Device::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_states.size(); ++i) {
        if (m_states[i].node.path == path && !m_states[i].unplugged) {
            // Each open gets a fresh number, so a closed descriptor never comes back to life.
            // Descriptors of one path share its state, buffers included.
            m_fds[m_nextFd] = i;
            return m_nextFd++;
        }
    }
    return Fail(ENOENT);
}

void ScriptedV4l2Device::Close(int fd) {
    std::lock_guard lock(m_mutex);
    // Mappings outlive the descriptor, as with mmap, and still count in LiveMappings until they
    // are unmapped.
    m_fds.erase(fd);
}

// Returns the buffer's own memory, so a delivered frame is visible without a further copy. Failure
// is nullptr with errno set, not MAP_FAILED.
void* ScriptedV4l2Device::Map(int fd, size_t length, int64_t offset) {
    std::lock_guard lock(m_mutex);
    State* state = StateOf(fd);
    const auto index = static_cast<size_t>(offset / kPage);
    if (state == nullptr || index >= state->buffers.size() ||
        length > state->buffers[index].memory.size()) {
        errno = EINVAL;
        return nullptr;
    }
    void* address = state->buffers[index].memory.data();
    m_mappings.insert(address);
    return address;
}

void ScriptedV4l2Device::Unmap(void* address, size_t) {
    std::lock_guard lock(m_mutex);
    m_mappings.erase(address);
}

int ScriptedV4l2Device::Poll(int fd, int timeoutMs, short& revents) {
    std::unique_lock lock(m_mutex);
    // A lost node or closed descriptor counts as ready too, so the wait does not sit out its full
    // timeout once woken for it.
    auto ready = [&] {
        State* state = StateOf(fd);
        return state == nullptr || state->unplugged || !state->done.empty();
    };
    m_filled.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // Looked up again because the lock was released during the wait and the states may have moved.
    State* state = StateOf(fd);
    if (state == nullptr) {
        revents = POLLNVAL;
        return 1;
    }
    // Tested before the done list: after unplugging, frames still waiting there are no longer
    // announced.
    if (state->unplugged) {
        revents = POLLERR | POLLHUP;
        return 1;
    }
    revents = state->done.empty() ? 0 : POLLIN;
    return revents != 0 ? 1 : 0;
}

int ScriptedV4l2Device::Ioctl(int fd, unsigned long request, void* arg) {
    // Held for the whole request, so HandleIoctl must not call a method that takes the mutex
    // again.
    std::lock_guard lock(m_mutex);
    State* state = StateOf(fd);
    if (state == nullptr) {
        return Fail(EBADF);
    }
    if (state->unplugged) {
        return Fail(ENODEV);
    }
    return HandleIoctl(*state, request, arg);
}

// Answers one request on a node known to be plugged in. Requests it does not know end in ENOTTY,
// as the kernel answers them.
int ScriptedV4l2Device::HandleIoctl(State& state, unsigned long request, void* arg) {
    Node& node = state.node;
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            *cap = {};
            // Like a driver, a card name of the full field length has no terminator.
            std::memcpy(cap->card, node.card.data(), std::min(node.card.size(), sizeof(cap->card)));
            // Eight characters without a terminator; the zeroed structure supplies it.
            std::memcpy(cap->driver, "scripted", 8);
            std::memcpy(cap->bus_info, node.bus.data(),
                        std::min(node.bus.size(), sizeof(cap->bus_info)));
            // V4L2_CAP_DEVICE_CAPS tells the client that device_caps is filled in.
            cap->capabilities = node.caps | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = node.caps;
            return 0;
        }
        case VIDIOC_G_FMT: {
            if (node.getFormatFails) {
                return Fail(EINVAL);
            }
            auto* fmt = static_cast<v4l2_format*>(arg);
            FillFormat(node, fmt->fmt.pix);
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* fmt = static_cast<v4l2_format*>(arg);
            // The format is fixed while streaming. Refused requests are neither counted nor
            // remembered.
            if (node.setFormatFails || state.streaming) {
                return Fail(EBUSY);
            }
            ++state.setFormatCount;
            // Keeps the size that was asked for, even when anySize is false and the node stays at
            // its own.
            state.lastRequested = {fmt->fmt.pix.width, fmt->fmt.pix.height};
            if (node.anySize) {
                node.width = fmt->fmt.pix.width;
                node.height = fmt->fmt.pix.height;
            }
            const uint32_t asked = fmt->fmt.pix.pixelformat;
            // An unsupported format is no error: a node with only YUYV asked for MJPEG stays at
            // YUYV and succeeds. FillFormat writes back what is in force, so the client must
            // compare.
            if (state.Offers(asked) || (node.convertsToBgr && asked == V4L2_PIX_FMT_BGR24)) {
                node.pixelformat = asked;
            }
            FillFormat(node, fmt->fmt.pix);
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            // The device's own formats, then what libv4l2 converts to.
            auto* desc = static_cast<v4l2_fmtdesc*>(arg);
            std::vector<std::pair<uint32_t, uint32_t>> listed;
            // A YUYV node with conversion lists YUYV at index 0, then BGR24 and RGB24 as emulated;
            // index 3 gives EINVAL, which ends the client's enumeration.
            for (uint32_t format : state.own) {
                listed.emplace_back(format, 0);
            }
            if (node.convertsToBgr && !state.Offers(V4L2_PIX_FMT_BGR24)) {
                listed.emplace_back(V4L2_PIX_FMT_BGR24, V4L2_FMT_FLAG_EMULATED);
                listed.emplace_back(V4L2_PIX_FMT_RGB24, V4L2_FMT_FLAG_EMULATED);
            }
            if (desc->index >= listed.size()) {
                return Fail(EINVAL);
            }
            desc->pixelformat = listed[desc->index].first;
            desc->flags = listed[desc->index].second;
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* interval = static_cast<v4l2_frmivalenum*>(arg);
            const auto it = node.fastestOf.find(interval->pixel_format);
            // Each listed format has one interval, so index 1 already ends the enumeration. The
            // requested size plays no part.
            if (it == node.fastestOf.end() || interval->index != 0) {
                return Fail(EINVAL);
            }
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            // An interval is seconds per frame, the inverse of the rate: 30 frames per second is
            // 1/30.
            interval->discrete = {1, it->second};
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(arg);
            parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parm->parm.capture.timeperframe = {1, node.fps};
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* req = static_cast<v4l2_requestbuffers*>(arg);
            // Replacing buffers would leave the client's mapped pointers dangling, so it must
            // unmap all of them first, also before freeing with count 0.
            for (const Buffer& b : state.buffers) {
                if (m_mappings.count(const_cast<unsigned char*>(b.memory.data())) != 0) {
                    return Fail(EBUSY);
                }
            }
            if (req->count == 0) {
                state.buffers.clear();
                state.done.clear();
                return 0;
            }
            // At most 8 buffers: a request for 10 gets 8, and the client must read the count
            // written back. The memory fits the format of this moment, so the format has to be set
            // first.
            state.buffers.assign(std::min<uint32_t>(req->count, 8), Buffer{});
            for (Buffer& b : state.buffers) {
                b.memory.assign(Stride(node) * node.height, 0);
            }
            req->count = static_cast<uint32_t>(state.buffers.size());
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= state.buffers.size()) {
                return Fail(EINVAL);
            }
            b->length = static_cast<uint32_t>(state.buffers[b->index].memory.size());
            b->m.offset = static_cast<uint32_t>(b->index * kPage);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            // A buffer can be queued only once until a frame fills it or streaming stops.
            if (b->index >= state.buffers.size() || state.buffers[b->index].queued) {
                return Fail(EINVAL);
            }
            state.buffers[b->index].queued = true;
            return 0;
        }
        case VIDIOC_DQBUF: {
            // Never blocks: with nothing filled it fails with EAGAIN, and waiting is left to Poll.
            if (state.done.empty()) {
                return Fail(EAGAIN);
            }
            auto* b = static_cast<v4l2_buffer*>(arg);
            // Oldest frame first. The buffer is not queued again by this; the client returns it
            // with VIDIOC_QBUF once it has read it.
            const uint32_t index = state.done.front();
            state.done.erase(state.done.begin());
            const Buffer& buffer = state.buffers[index];
            b->index = index;
            b->bytesused = buffer.bytesused;
            b->flags = buffer.flags;
            b->sequence = buffer.sequence;
            b->length = static_cast<uint32_t>(buffer.memory.size());
            return 0;
        }
        case VIDIOC_STREAMON:
            state.streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            state.streaming = false;
            // Unread frames are lost and every buffer goes back to the client, which must queue
            // them again before frames can arrive.
            state.done.clear();
            for (Buffer& b : state.buffers) {
                b.queued = false;
            }
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            // With the flag the smallest id above the given one is wanted, so controls need not be
            // sorted: with ids 5, 9 and 7, asking after 5 finds 7, then 9, then EINVAL.
            const bool next = (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
            const uint32_t id = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            const Control* found = nullptr;
            for (const Control& c : node.controls) {
                const bool match = next ? c.query.id > id : c.query.id == id;
                if (match && (found == nullptr || c.query.id < found->query.id)) {
                    found = &c;
                }
            }
            if (found == nullptr) {
                return Fail(EINVAL);
            }
            *q = found->query;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* m = static_cast<v4l2_querymenu*>(arg);
            for (const Control& c : node.controls) {
                if (c.query.id == m->id && m->index < c.menu.size()) {
                    const std::string& name = c.menu[m->index];
                    // Only the characters are copied, at most 31 of the 32 bytes, so the
                    // terminator must come from a structure the client has zeroed.
                    std::memcpy(m->name, name.data(), std::min(name.size(), sizeof(m->name) - 1));
                    return 0;
                }
            }
            return Fail(EINVAL);
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* ctrl = static_cast<v4l2_control*>(arg);
            for (Control& c : node.controls) {
                if (c.query.id == ctrl->id) {
                    if (request == VIDIOC_G_CTRL) {
                        ctrl->value = c.value;
                    } else {
                        c.value = ctrl->value;
                        // Logs each write in order, repeated ones and those of all nodes together.
                        // The value is stored as given, without a check against the range in
                        // query.
                        m_setControls.emplace_back(ctrl->id, ctrl->value);
                    }
                    return 0;
                }
            }
            return Fail(EINVAL);
        }
        default:
            return Fail(ENOTTY);
    }
}
