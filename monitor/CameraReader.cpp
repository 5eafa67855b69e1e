#include "monitor/CameraReader.h"

#include "camera/CameraDS.h"
#include "camera/PictureLimits.h"
#include "camera/PictureScaler.h"
#include "monitor/MonitorLog.h"

namespace {

using Clock = std::chrono::steady_clock;

// A grab still waiting after this long finds the camera down, although the grab itself may wait
// longer (a stream source waits for its server up to its read time-out).
constexpr auto kGrabLate = std::chrono::milliseconds(1000);

}  // namespace

// Everything the reader's thread uses. The thread holds it too, so a thread left stuck in a
// driver after the reader went away still finds it, and frees the camera when it ends.
struct CameraReader::Shared {
    Shared(std::unique_ptr<CCameraDS> camera, int device, cv::Size requested, std::string name,
           RecoveryTiming timing)
        : camera(std::move(camera)),
          device(device),
          requested(requested),
          name(std::move(name)),
          timing(timing) {}

    std::unique_ptr<CCameraDS> camera;  // the thread's while it runs
    const int device;
    const cv::Size requested;
    const std::string name;
    const RecoveryTiming timing;
    std::stop_source stop;
    std::atomic<int> reopens{0};

    mutable std::mutex mutex;
    std::condition_variable_any changed;
    ReaderState state = ReaderState::kOpening;  // guarded by mutex
    cv::Size size;                              // guarded by mutex
    bool down = false;                          // guarded by mutex
    bool hasFrame = false;                      // guarded by mutex
    bool ended = false;                         // guarded by mutex
    bool grabbing = false;                      // guarded by mutex
    cv::Size decodeAtLeast;                     // guarded by mutex
    Clock::time_point grabSince;                // guarded by mutex
    YuvFrame ready;                             // guarded by mutex
    YuvFrame grabbed;                           // the thread's own
    YuvFrame resized;                           // the thread's own
    PictureScaler scaler;                       // the thread's own
    Clock::time_point downSince;                // the thread's own
    cv::Size current;                           // the camera's size now; the thread's own

    void SetState(ReaderState next) {
        {
            std::lock_guard lock(mutex);
            state = next;
        }
        changed.notify_all();
    }

    // Opens the camera for the first time, trying again with a growing pause while it fails.
    bool OpenFirst(std::stop_token token) {
        auto pause = timing.firstPause;
        for (;;) {
            int width = requested.width;
            int height = requested.height;
            if (camera->Open(device, false, width, height)) {
                if (!PictureSizeAllowed(width, height)) {
                    qCWarning(lcMonitor).nospace()
                        << "camera \"" << name.c_str() << "\" delivers " << width << "x" << height
                        << " pictures, more than can be handled; it is not used";
                    camera->Close();
                    SetState(ReaderState::kRefused);
                    return false;
                }
                {
                    std::lock_guard lock(mutex);
                    size = cv::Size(width, height);
                    current = size;
                    state = ReaderState::kOpened;
                    downSince = Clock::now();
                }
                changed.notify_all();
                return true;
            }
            SetState(ReaderState::kFailed);
            if (!SleepFor(token, pause)) {
                return false;
            }
            pause = std::min(pause * 2, timing.longestPause);
        }
    }

    bool SleepFor(std::stop_token token, std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, token, pause, [] { return false; }) &&
               !token.stop_requested();
    }

    void Recover(std::stop_token token) {
        qCWarning(lcMonitor).nospace()
            << "camera \"" << name.c_str() << "\" lost; opening it again in the background";
        camera->Close();
        const bool network = camera->IsNetworkSource();
        auto pause = timing.firstPause;
        while (SleepFor(token, pause)) {
            int width = size.width;
            int height = size.height;
            if (camera->Reopen(width, height)) {
                current = cv::Size(width, height);
                ++reopens;
                qCInfo(lcMonitor).nospace()
                    << "camera \"" << name.c_str() << "\" is back at " << width << "x" << height;
                break;
            }
            if (network) {
                pause = std::min(pause * 2, timing.longestPause);
            }
        }
        std::lock_guard lock(mutex);
        downSince = Clock::now();
    }

    void Run(std::stop_token token) {
        if (OpenFirst(token)) {
            cv::Size frameSize;
            {
                std::lock_guard lock(mutex);
                frameSize = size;
            }
            while (!token.stop_requested()) {
                // Only this thread changes `down`.
                if (down && (camera->IsLost() || Clock::now() - downSince > timing.stallLimit)) {
                    Recover(token);
                    continue;
                }
                // A grab waits for the camera's next frame, at most a few frame periods.
                cv::Size least;
                {
                    std::lock_guard lock(mutex);
                    grabbing = true;
                    grabSince = Clock::now();
                    least = decodeAtLeast;
                }
                // A camera back at another size is scaled from its full pictures.
                camera->DecodeAtLeast(current == frameSize ? least : cv::Size());
                bool got = camera->GrabPlanes(grabbed);
                if (!got && token.stop_requested()) {
                    break;  // interrupted, not lost
                }
                const cv::Size size = grabbed.FullSize();
                got = got && PictureSizeAllowed(size.width, size.height);
                if (got && size != frameSize) {
                    // A camera back at another size keeps the size it opened with.
                    got = scaler.Resize(grabbed, frameSize, resized);
                    grabbed.Swap(resized);
                }
                {
                    std::lock_guard lock(mutex);
                    grabbing = false;
                    if (got) {
                        ready.Swap(grabbed);
                        hasFrame = true;
                        down = false;
                    } else if (!down) {
                        down = true;
                        downSince = Clock::now();
                    }
                }
                changed.notify_all();
            }
        }
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }
};

CameraReader::CameraReader(std::unique_ptr<CCameraDS> camera, int device, cv::Size requested,
                           std::string name, RecoveryTiming timing)
    : m_shared(
          std::make_shared<Shared>(std::move(camera), device, requested, std::move(name), timing)) {
    m_thread = std::thread([shared = m_shared] { shared->Run(shared->stop.get_token()); });
}

CameraReader::~CameraReader() {
    Stop(std::chrono::seconds(1));
}

ReaderState CameraReader::State() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->state;
}

cv::Size CameraReader::Size() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->size;
}

bool CameraReader::Next(YuvFrame& frame, std::chrono::milliseconds timeout) {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const ReaderState before = s.state;
    s.changed.wait_for(lock, timeout, [&] { return s.hasFrame || s.ended || s.state != before; });
    if (!s.hasFrame) {
        return false;
    }
    frame.Swap(s.ready);
    s.hasFrame = false;
    return true;
}

void CameraReader::DecodeAtLeast(cv::Size least) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->decodeAtLeast = least;
}

bool CameraReader::IsDown() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->down || (m_shared->grabbing && Clock::now() - m_shared->grabSince > kGrabLate);
}

int CameraReader::Reopens() const {
    return m_shared->reopens.load();
}

void CameraReader::RequestStop() {
    if (m_shared->stop.request_stop()) {
        // A grab or an open under way gives up now.
        m_shared->camera->Interrupt();
    }
    m_shared->changed.notify_all();
}

std::unique_ptr<CCameraDS> CameraReader::Stop(std::chrono::milliseconds wait) {
    RequestStop();
    if (!m_thread.joinable()) {
        return nullptr;
    }
    Shared& s = *m_shared;
    bool ended = false;
    {
        std::unique_lock lock(s.mutex);
        ended = s.changed.wait_for(lock, wait, [&] { return s.ended; });
    }
    if (!ended) {
        qCWarning(lcMonitor).nospace()
            << "camera \"" << s.name.c_str() << "\" does not answer; left to end by itself";
        m_thread.detach();
        return nullptr;
    }
    m_thread.join();
    if (s.state != ReaderState::kOpened) {
        return nullptr;
    }
    return std::move(s.camera);
}
