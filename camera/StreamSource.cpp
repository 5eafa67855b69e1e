#include "camera/StreamSource.h"

#include <sys/stat.h>

#include "camera/CameraLog.h"
#include "camera/CopyAtSize.h"
#include "camera/FfmpegInput.h"
#include "camera/StreamSourceConfig.h"
#include "platform/Seam.h"
#include "platform/WorkerThread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFallbackFps = 25.0;
// A probe only asks whether a picture comes; it gives up sooner.
constexpr int kProbeOpenTimeoutMs = 3000;
constexpr int kProbeReadTimeoutMs = 2000;

platform::Seam<StreamTimeouts()>& TimeoutSource() {
    static platform::Seam<StreamTimeouts()> seam;
    return seam;
}

StreamTimeouts CurrentTimeouts() {
    const auto source = TimeoutSource().Get();
    return source ? source() : StreamTimeouts{};
}

}  // namespace

void SetStreamTimeouts(std::optional<StreamTimeouts> timeouts) {
    if (timeouts) {
        TimeoutSource().Set([t = *timeouts] { return t; });
    } else {
        TimeoutSource().Set(nullptr);
    }
}

std::unique_ptr<StreamSource> StreamSource::Open(const std::string& address, bool isFile,
                                                 std::stop_token stop) {
    const StreamTimeouts timeouts = CurrentTimeouts();
    auto source = std::make_unique<StreamSource>(address, isFile, timeouts);
    // The worker gives up by itself within its time-outs; this is only a backstop.
    const auto limit = timeouts.open + timeouts.read + std::chrono::seconds(2);
    std::unique_lock lock(source->m_mutex);
    source->m_changed.wait_for(lock, stop, limit,
                               [&] { return source->m_openState != OpenState::kPending; });
    if (source->m_openState != OpenState::kOpened) {
        lock.unlock();
        return nullptr;
    }
    return source;
}

namespace {

// FFmpeg would wait for ever on a pipe and read a device without end.
bool IsUsableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the address and reads its first picture; a file only when it is a regular file.
bool OpenFirstPicture(FfmpegInput& input, const std::string& address, bool isFile, cv::Mat& first) {
    return (!isFile || IsUsableFile(address)) && input.Open(address) && input.Read(first) &&
           !first.empty();
}

}  // namespace

std::optional<cv::Size> StreamSource::Probe(const std::string& address, bool isFile) {
    std::stop_source never;
    FfmpegInput input(never.get_token(), std::chrono::milliseconds(kProbeOpenTimeoutMs),
                      std::chrono::milliseconds(kProbeReadTimeoutMs));
    cv::Mat first;
    if (OpenFirstPicture(input, address, isFile, first)) {
        return first.size();
    }
    return std::nullopt;
}

StreamSource::StreamSource(std::string address, bool isFile, StreamTimeouts timeouts)
    : m_address(std::move(address)),
      m_isFile(isFile),
      m_timeouts(timeouts),
      m_waitBound(GrabWaitBound(0.0)),
      m_worker([this](std::stop_token stop) { Run(stop); }) {}

StreamSource::~StreamSource() {
    m_worker.request_stop();
    Interrupt();
}

void StreamSource::Interrupt() {
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_changed.notify_all();
}

bool StreamSource::Lost() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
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

void StreamSource::Publish(cv::Mat& decoded, cv::Mat& spare) {
    // Pictures pass by handing buffers on, not by copying them: the decoded picture becomes the
    // latest, and the buffer it replaces is decoded into next. Pictures that change size
    // mid-stream are scaled to the size the source opened with.
    cv::Mat& published = decoded.size() == m_size ? decoded : spare;
    if (&published == &spare) {
        CopyAtSize(decoded, m_size, spare);
    }
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_latest, published);
        ++m_sequence;
    }
    m_changed.notify_all();
}

void StreamSource::Run(std::stop_token stop) {
    auto input = std::make_unique<FfmpegInput>(stop, m_timeouts.open, m_timeouts.read);
    cv::Mat decoded;
    cv::Mat spare;
    if (!OpenFirstPicture(*input, m_address, m_isFile, decoded)) {
        // Whoever asked for the source says so; retries after a loss would flood the log.
        qCDebug(lcCamera) << "cannot open" << RedactAddress(m_address).c_str();
        Finish(OpenState::kFailed);
        return;
    }
    double fps = input->FramesPerSecond();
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
        bool ok = input->Read(decoded);
        if (!ok && m_isFile && !stop.stop_requested()) {
            // Start the file again from its path: a deleted file ends the source here.
            input = std::make_unique<FfmpegInput>(stop, m_timeouts.open, m_timeouts.read);
            ok = OpenFirstPicture(*input, m_address, m_isFile, decoded);
            start = Clock::now();
            index = 0;
        }
        if (!ok) {
            if (!stop.stop_requested()) {
                qCWarning(lcCamera) << RedactAddress(m_address).c_str() << "ended";
            }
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
    m_changed.wait_until(lock, deadline,
                         [&] { return m_sequence != m_taken || m_ended || m_interrupted; });
    if (m_sequence != m_taken) {
        // Copied, not handed over: the caller's image keeps its memory from frame to frame.
        m_latest.copyTo(frame);
        m_taken = m_sequence;
        return true;
    }
    if (m_interrupted) {
        return false;
    }
    lock.unlock();
    // A source that has ended still takes the whole bound, so a capture loop never spins on it.
    std::this_thread::sleep_until(deadline);
    return false;
}
