/*
 * Opens a camera picked by its place in the list and hands on its frames, whatever kind of source
 * stands behind it. Open and Reopen both go through OpenEntry, which fills m_source, and the
 * grabbing calls pass to that source until Close takes it away. Interrupt may come from another
 * thread, so m_sourceMutex is held whenever the pointer is replaced. m_entry outlives Close, which
 * is what lets Reopen find the camera again.
 */
#include "camera/CameraDS.h"

#include <algorithm>
#include <cstring>

#include "camera/CameraList.h"
#include "camera/CameraPropertyPages.h"
#include "camera/CameraSource.h"
#include "camera/SourceCredentials.h"
#include "camera/StreamSource.h"
#include "camera/TestPatternSource.h"
#include "camera/V4l2Capture.h"
#include "camera/V4l2Devices.h"
#include "platform/Text.h"

namespace {

// Shows nothing: a camera opened for its settings without anywhere to show them.
class NoPropertyPages final : public CameraPropertyPages {
  public:
    void ShowDeviceControls(V4l2Io&, int, const std::string&) override {}
    void ShowStreamSource(const StreamSourceEntry&) override {}
};

// width and height carry the request in and the real size out. Only the test pattern uses the
// request; a file or network stream brings its own size. They stay unchanged when null is
// returned.
std::unique_ptr<CameraSource> OpenStream(const StreamSourceEntry& entry, std::stop_token stop,
                                         int& width, int& height) {
    cv::Size size;
    std::unique_ptr<CameraSource> source;
    if (entry.kind == StreamKind::kTestPattern) {
        // The test pattern can be drawn at any sane size, like a camera that takes the request.
        auto pattern = std::make_unique<TestPatternSource>(cv::Size(width, height));
        // Read before the move, which leaves pattern null.
        size = pattern->FrameSize();
        source = std::move(pattern);
    } else {
        auto stream =
            StreamSource::Open(OpeningAddress(entry), entry.kind == StreamKind::kFile, stop);
        if (!stream) {
            return nullptr;
        }
        size = stream->FrameSize();
        source = std::move(stream);
    }
    width = size.width;
    height = size.height;
    return source;
}

// Copies a UTF-8 name into the buffer, cut on a character boundary and NUL-terminated.
void CopyName(const std::string& name, char* buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize <= 0) {
        return;
    }
    // One byte is kept for the NUL: a buffer of 8 takes at most 7 bytes of the name.
    const std::string_view cut = platform::Utf8Prefix(name, static_cast<size_t>(bufferSize - 1));
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
}

}  // namespace

CCameraDS::CCameraDS() = default;

CCameraDS::~CCameraDS() {
    Close();
}

int CCameraDS::GetDeviceCount() {
    return static_cast<int>(ListCameras().size());
}

bool CCameraDS::GetDeviceName(int nDevice, char* name, int nBufferSize) {
    const std::vector<CameraListEntry> cameras = ListCameras();
    if (cameras.empty()) {
        return false;
    }
    if (nDevice >= 0 && static_cast<size_t>(nDevice) < cameras.size()) {
        CopyName(cameras[nDevice].name, name, nBufferSize);
    }
    return true;
}

bool CCameraDS::Open(int nDevice, bool bShowProperties, int& nWidth, int& nHeight) {
    Close();
    // Cleared first, so that after a failed Open there is nothing for Reopen to open.
    m_entry.reset();
    if (nDevice < 0) {
        return false;
    }
    const std::vector<CameraListEntry> cameras = ListCameras();
    if (static_cast<size_t>(nDevice) >= cameras.size()) {
        return false;
    }
    if (!OpenEntry(cameras[nDevice], bShowProperties, nWidth, nHeight)) {
        return false;
    }
    m_entry = cameras[nDevice];
    return true;
}

bool CCameraDS::OpenEntry(const CameraListEntry& entry, bool bShowProperties, int& nWidth,
                          int& nHeight) {
    int width = nWidth;
    int height = nHeight;
    // pages may point at this local, so the pointer holds only until OpenEntry returns.
    NoPropertyPages noPages;
    CameraPropertyPages* pages = nullptr;
    if (bShowProperties) {
        pages = m_pPropertyPages != nullptr ? m_pPropertyPages : &noPages;
    }
    std::unique_ptr<CameraSource> source;
    if (entry.isV4l2) {
        source = V4l2Capture::Open(CurrentV4l2Io(), entry.devicePath, pages, width, height);
    } else if (pages != nullptr) {
        // A stream source has nothing to adjust, and opening one can take seconds: its
        // description is shown and nothing is opened.
        pages->ShowStreamSource(entry.stream);
        return false;
    } else {
        source = OpenStream(entry.stream, m_interrupt.get_token(), width, height);
    }
    if (!source) {
        return false;
    }
    {
        // Locked only for the hand-over: the open above can take long, and Interrupt must get
        // through meanwhile to stop it by its token.
        std::lock_guard lock(m_sourceMutex);
        m_source = std::move(source);
    }
    m_nFrameWidth = width;
    m_nFrameHeight = height;
    m_image.create(height, width, CV_8UC3);
    m_bGraphReady = true;
    nWidth = width;
    nHeight = height;
    return true;
}

bool CCameraDS::Reopen(int& nWidth, int& nHeight) {
    if (!m_entry) {
        return false;
    }
    Close();
    CameraListEntry entry = *m_entry;
    if (entry.isV4l2 && !entry.bus.empty()) {
        // The device may come back under another node.
        bool found = false;
        for (V4l2Camera& device : ListV4l2Cameras(CurrentV4l2Io())) {
            if (device.bus == entry.bus) {
                entry.devicePath = device.path;
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    if (!OpenEntry(entry, false, nWidth, nHeight)) {
        return false;
    }
    // Keeps the node the device has now. After a failure the old entry stays, so Reopen can be
    // tried again.
    m_entry = std::move(entry);
    return true;
}

bool CCameraDS::IsLost() const {
    std::lock_guard lock(m_sourceMutex);
    return m_source && m_source->Lost();
}

bool CCameraDS::IsNetworkSource() const {
    return m_entry && !m_entry->isV4l2 && m_entry->stream.kind == StreamKind::kNetwork;
}

// The stop request comes first, to reach an open that has not yet set m_source. It lasts for this
// object's life, as m_interrupt is never replaced.
void CCameraDS::Interrupt() {
    m_interrupt.request_stop();
    std::lock_guard lock(m_sourceMutex);
    if (m_source) {
        m_source->Interrupt();
    }
}

cv::Mat* CCameraDS::GrabFrame() {
    if (!GrabPlanes(m_planes) || !m_scaler.ToBgr(m_planes, m_image)) {
        return nullptr;
    }
    return &m_image;
}

// Runs without the mutex, since Interrupt would otherwise wait for the very grab it is meant to
// end. The grabbing thread finds m_bGraphReady true only while m_source is set, so the flag also
// guards the pointer.
bool CCameraDS::GrabPlanes(YuvFrame& frame) {
    return m_bGraphReady && m_source->Grab(frame);
}

void CCameraDS::DecodeAtLeast(cv::Size least) {
    if (m_bGraphReady && m_source) {
        m_source->DecodeAtLeast(least);
    }
}

void CCameraDS::Close() {
    // The source is taken out under the lock but destroyed outside it, so Interrupt does not wait
    // for the source to shut down and finds either a live one or null.
    std::unique_ptr<CameraSource> closing;
    {
        std::lock_guard lock(m_sourceMutex);
        closing = std::move(m_source);
    }
    closing.reset();
    m_image.release();
    m_planes.Release();
    m_bGraphReady = false;
    m_nFrameWidth = 0;
    m_nFrameHeight = 0;
}
