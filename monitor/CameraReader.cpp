#include "monitor/CameraReader.h"

#include "camera/CameraDS.h"
#include "camera/CopyAtSize.h"
#include "monitor/MonitorLog.h"
#include "platform/WorkerThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longer than any grab may take; only a broken camera could hold a pass this long.
constexpr auto kTakeLimit = std::chrono::seconds(5);

}  // namespace

CameraReader::CameraReader(CCameraDS& camera, cv::Size size, std::string name,
                           RecoveryTiming timing)
    : m_camera(camera),
      m_size(size),
      m_name(std::move(name)),
      m_timing(timing),
      m_thread([this](std::stop_token stop) { Run(stop); }) {}

CameraReader::~CameraReader() {
    m_thread.request_stop();
    // A grab or an open under way gives up now.
    m_camera.Interrupt();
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

void CameraReader::Recover(std::stop_token stop, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    qCWarning(lcMonitor).nospace()
        << "camera \"" << m_name.c_str() << "\" lost; opening it again in the background";
    m_camera.Close();
    const bool network = m_camera.IsNetworkSource();
    auto pause = m_timing.firstPause;
    for (;;) {
        if (!platform::SleepUnlessStopped(stop, pause)) {
            break;
        }
        int width = m_size.width;
        int height = m_size.height;
        if (m_camera.Reopen(width, height)) {
            ++m_reopens;
            qCInfo(lcMonitor).nospace()
                << "camera \"" << m_name.c_str() << "\" is back at " << width << "x" << height;
            break;
        }
        if (network) {
            pause = std::min(pause * 2, m_timing.longestPause);
        }
    }
    lock.lock();
    m_downSince = Clock::now();
}

void CameraReader::Run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        // A camera that is down is grabbed again and again until it delivers; its grab waits
        // out its bound, so this never spins.
        if (!m_changed.wait(lock, stop, [&] { return m_requested || m_down; })) {
            break;
        }
        if (m_down && (m_camera.IsLost() || Clock::now() - m_downSince > m_timing.stallLimit)) {
            Recover(stop, lock);
            continue;
        }
        m_requested = false;
        m_busy = true;
        lock.unlock();
        const cv::Mat* grabbed = m_camera.GrabFrame();
        if (grabbed != nullptr) {
            CopyAtSize(*grabbed, m_size, m_grabbed);
        }
        lock.lock();
        m_busy = false;
        if (grabbed != nullptr) {
            std::swap(m_ready, m_grabbed);
            m_hasFrame = true;
            m_down = false;
        } else if (!m_down) {
            m_down = true;
            m_downSince = Clock::now();
        }
        m_changed.notify_all();
    }
    // Nobody waits on a reader that has stopped.
    m_busy = false;
    m_changed.notify_all();
}
