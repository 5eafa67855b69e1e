#include "camera/StreamSource.h"

#include <sys/stat.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/WorkerThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// FFmpeg gives up on a silent server after these, so the worker always comes back to its stop
// check; the open wait covers opening and the first frame.
constexpr int kOpenTimeoutMs = 5000;
constexpr int kReadTimeoutMs = 3000;
constexpr auto kOpenWait = std::chrono::milliseconds(kOpenTimeoutMs + kReadTimeoutMs + 2000);
constexpr double kFallbackFps = 25.0;
// A probe only asks whether a picture comes; it gives up sooner.
constexpr int kProbeOpenTimeoutMs = 3000;
constexpr int kProbeReadTimeoutMs = 2000;

// Brings a decoded picture to 8-bit BGR at the opened size.
void ToFrame(const cv::Mat& decoded, cv::Size size, cv::Mat& out) {
    cv::Mat eight = decoded;
    if (decoded.depth() != CV_8U) {
        decoded.convertTo(eight, CV_8U);
    }
    cv::Mat bgr = eight;
    if (eight.channels() == 1) {
        cv::cvtColor(eight, bgr, cv::COLOR_GRAY2BGR);
    } else if (eight.channels() == 4) {
        cv::cvtColor(eight, bgr, cv::COLOR_BGRA2BGR);
    }
    if (bgr.size() != size) {
        cv::resize(bgr, out, size, 0, 0, cv::INTER_AREA);
    } else {
        bgr.copyTo(out);
    }
}

}  // namespace

std::unique_ptr<StreamSource> StreamSource::Open(const std::string& address, bool isFile) {
    auto source = std::make_unique<StreamSource>(address, isFile);
    std::unique_lock lock(source->m_mutex);
    source->m_changed.wait_for(lock, kOpenWait,
                               [&] { return source->m_openState != OpenState::kPending; });
    if (source->m_openState != OpenState::kOpened) {
        lock.unlock();
        return nullptr;
    }
    return source;
}

std::optional<cv::Size> StreamSource::Probe(const std::string& address, bool isFile) {
    // FFmpeg would wait for ever on a pipe and read a device without end.
    struct stat st {};
    if (isFile && (::stat(address.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        return std::nullopt;
    }
    try {
        cv::VideoCapture capture;
        capture.open(address, cv::CAP_FFMPEG,
                     {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, kProbeOpenTimeoutMs,
                      cv::CAP_PROP_READ_TIMEOUT_MSEC, kProbeReadTimeoutMs});
        cv::Mat first;
        if (capture.isOpened() && capture.read(first) && !first.empty()) {
            return first.size();
        }
    } catch (const cv::Exception&) {
    }
    return std::nullopt;
}

StreamSource::StreamSource(std::string address, bool isFile)
    : m_address(std::move(address)),
      m_isFile(isFile),
      m_waitBound(GrabWaitBound(0.0)),
      m_worker([this](std::stop_token stop) { Run(stop); }) {}

StreamSource::~StreamSource() {
    m_worker.request_stop();
    m_changed.notify_all();
}

bool StreamSource::OpenCapture(cv::VideoCapture& capture, cv::Mat& first) {
    struct stat st {};
    if (m_isFile && (::stat(m_address.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        return false;  // a pipe would keep FFmpeg waiting past every stop request
    }
    try {
        capture.open(m_address, cv::CAP_FFMPEG,
                     {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, kOpenTimeoutMs,
                      cv::CAP_PROP_READ_TIMEOUT_MSEC, kReadTimeoutMs});
        return capture.isOpened() && capture.read(first) && !first.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

void StreamSource::Finish(OpenState state) {
    {
        std::lock_guard lock(m_mutex);
        if (m_openState == OpenState::kPending) {
            m_openState = state;
        }
        m_ended = true;
    }
    m_changed.notify_all();
}

void StreamSource::Publish(const cv::Mat& decoded, cv::Mat& spare) {
    ToFrame(decoded, m_size, spare);
    {
        // The previous frame's buffer comes back as the next spare.
        std::lock_guard lock(m_mutex);
        std::swap(m_latest, spare);
        ++m_sequence;
    }
    m_changed.notify_all();
}

void StreamSource::Run(std::stop_token stop) {
    cv::VideoCapture capture;
    cv::Mat decoded;
    cv::Mat spare;
    if (!OpenCapture(capture, decoded)) {
        Finish(OpenState::kFailed);
        return;
    }
    double fps = capture.get(cv::CAP_PROP_FPS);
    if (!(fps > 0.0 && fps <= 1000.0)) {
        fps = kFallbackFps;
    }
    m_size = decoded.size();
    m_waitBound = GrabWaitBound(fps);
    Publish(decoded, spare);
    {
        std::lock_guard lock(m_mutex);
        m_openState = OpenState::kOpened;
    }
    m_changed.notify_all();

    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    Clock::time_point start = Clock::now();
    int64_t index = 1;
    while (!stop.stop_requested()) {
        if (m_isFile) {
            const auto wait = start + index * period - Clock::now();
            if (wait > Clock::duration::zero() &&
                !platform::SleepUnlessStopped(stop,
                                              std::chrono::ceil<std::chrono::milliseconds>(wait))) {
                break;
            }
        }
        bool ok = false;
        try {
            ok = capture.read(decoded) && !decoded.empty();
        } catch (const cv::Exception&) {
            ok = false;
        }
        if (!ok && m_isFile) {
            // Start the file again from its path: a deleted file ends the source here.
            capture.release();
            ok = OpenCapture(capture, decoded);
            start = Clock::now();
            index = 0;
        }
        if (!ok) {
            break;
        }
        Publish(decoded, spare);
        ++index;
    }
    Finish(OpenState::kFailed);
}

bool StreamSource::Grab(cv::Mat& frame) {
    const Clock::time_point deadline = Clock::now() + m_waitBound;
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return m_sequence != m_taken || m_ended; });
    if (m_sequence != m_taken) {
        m_latest.copyTo(frame);
        m_taken = m_sequence;
        return true;
    }
    lock.unlock();
    // A source that has ended still takes the whole bound, so a capture loop never spins on it.
    std::this_thread::sleep_until(deadline);
    return false;
}
