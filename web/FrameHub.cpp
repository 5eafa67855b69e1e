/*
 * Hands out each camera's newest picture as a JPEG, encoding on demand inside the viewer's own
 * call. Latest finds the camera's slot under the hub's mutex, then works under that camera's mutex
 * alone, so a slow encoding holds up only viewers of the same camera.
 */
#include "web/FrameHub.h"

#include "web/Jpeg.h"
#include "web/StationPort.h"

namespace web {

namespace {

constexpr int kJpegQuality = 75;

}  // namespace

struct FrameHub::Camera {
    std::mutex mutex;  // one encoding at a time; other viewers of the camera wait for it
    std::shared_ptr<const JpegFrame> frame;
    uint64_t serial = 0;  // of the picture encoded last
    std::chrono::steady_clock::time_point lookedAt;
    bool looked = false;
};

FrameHub::FrameHub(StationPort& port, Clock clock) : m_port(port), m_clock(std::move(clock)) {}

FrameHub::~FrameHub() = default;

std::chrono::steady_clock::time_point FrameHub::Now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

FrameHub::Camera* FrameHub::CameraAt(int camera) {
    if (camera < 0 || camera >= kMaxCameras) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    auto& slot = m_cameras[camera];
    if (!slot) {
        slot = std::make_unique<Camera>();
    }
    // The pointer outlives the lock because slots are never erased and the map holds them by
    // unique_ptr.
    return slot.get();
}

std::shared_ptr<const JpegFrame> FrameHub::Latest(int index) {
    Camera* camera = CameraAt(index);
    if (camera == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(camera->mutex);
    const auto now = Now();
    // A second look 150 ms after the last gets the kept frame, one at 200 ms asks the port again.
    // Without a kept frame every call asks.
    if (camera->looked && camera->frame && now - camera->lookedAt < kMinInterval) {
        return camera->frame;
    }
    camera->looked = true;
    camera->lookedAt = now;
    cv::Mat picture;
    uint64_t serial = 0;
    const PictureResult result = m_port.Picture(index, camera->serial, picture, serial);
    if (result == PictureResult::kNone) {
        camera->frame.reset();  // the camera is gone: its last frame is not shown as live
        camera->serial = 0;
        return nullptr;
    }
    if (result != PictureResult::kNewer || picture.empty()) {
        return camera->frame;
    }
    std::string jpeg = EncodeJpeg(picture, kMaxWidth, kJpegQuality);
    // The serial stays unchanged here, so the next look asks for a picture newer than the last one
    // that was encoded.
    if (jpeg.empty()) {
        return camera->frame;
    }
    ++m_encoded;
    auto frame = std::make_shared<JpegFrame>();
    frame->number = ++m_numbers;
    frame->jpeg = std::move(jpeg);
    camera->serial = serial;
    camera->frame = std::move(frame);
    return camera->frame;
}

}  // namespace web
