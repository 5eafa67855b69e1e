#include "monitor/CameraReader.h"

#include <chrono>

#include "camera/CameraDS.h"

namespace {

// Longer than any grab may take; only a broken camera could hold a pass this long.
constexpr auto kTakeLimit = std::chrono::seconds(5);

}  // namespace

CameraReader::CameraReader(CCameraDS& camera)
    : m_camera(camera), m_thread([this](std::stop_token stop) { Run(stop); }) {}

CameraReader::~CameraReader() {
    m_thread.request_stop();
    m_changed.notify_all();
}

void CameraReader::Request() {
    {
        std::lock_guard lock(m_mutex);
        if (m_busy || m_down) {
            return;
        }
        m_requested = true;
        m_busy = true;
    }
    m_changed.notify_all();
}

bool CameraReader::Take(cv::Mat& frame) {
    std::unique_lock lock(m_mutex);
    if (!m_down) {
        m_changed.wait_for(lock, kTakeLimit, [&] { return !m_busy || m_down; });
    }
    if (!m_hasFrame) {
        return false;
    }
    std::swap(frame, m_ready);
    m_hasFrame = false;
    return true;
}

bool CameraReader::IsDown() const {
    std::lock_guard lock(m_mutex);
    return m_down;
}

void CameraReader::Run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        // A camera that is down is grabbed again and again until it delivers; its grab waits
        // out its bound, so this never spins.
        if (!m_changed.wait(lock, stop, [&] { return m_requested || m_down; })) {
            break;
        }
        m_requested = false;
        m_busy = true;
        lock.unlock();
        const cv::Mat* grabbed = m_camera.GrabFrame();
        if (grabbed != nullptr) {
            grabbed->copyTo(m_grabbed);
        }
        lock.lock();
        m_busy = false;
        if (grabbed != nullptr) {
            std::swap(m_ready, m_grabbed);
            m_hasFrame = true;
            m_down = false;
        } else {
            m_down = true;
        }
        m_changed.notify_all();
    }
}
