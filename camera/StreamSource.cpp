#include "camera/StreamSource.h"

#include <sys/stat.h>

#include "camera/CameraLog.h"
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
    auto source = std::make_unique<StreamSource>(address, isFile, CurrentTimeouts());
    // The source's own stop state, shared: the pointer is handed out while this may run.
    const std::stop_callback forward(stop, [own = source->m_stop] { own.request_stop(); });
    if (!source->OpenInput()) {
        // Whoever asked for the source says so; retries after a loss would flood the log.
        qCDebug(lcCamera) << "cannot open" << RedactAddress(address).c_str();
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
bool OpenFirstPicture(FfmpegInput& input, const std::string& address, bool isFile,
                      YuvFrame& first) {
    return (!isFile || IsUsableFile(address)) && input.Open(address) && input.Read(first) &&
           !first.Empty();
}

}  // namespace

std::optional<cv::Size> StreamSource::Probe(const std::string& address, bool isFile) {
    std::stop_source never;
    FfmpegInput input(never.get_token(), std::chrono::milliseconds(kProbeOpenTimeoutMs),
                      std::chrono::milliseconds(kProbeReadTimeoutMs));
    YuvFrame first;
    if (OpenFirstPicture(input, address, isFile, first)) {
        return first.Size();
    }
    return std::nullopt;
}

StreamSource::StreamSource(std::string address, bool isFile, StreamTimeouts timeouts)
    : m_address(std::move(address)),
      m_isFile(isFile),
      m_timeouts(timeouts),
      m_waitBound(GrabWaitBound(0.0)),
      m_reduced(RedactAddress(m_address)) {}

StreamSource::~StreamSource() = default;

void StreamSource::Interrupt() {
    m_stop.request_stop();
}

bool StreamSource::Lost() const {
    return m_ended.load();
}

bool StreamSource::OpenInput() {
    m_input = std::make_unique<FfmpegInput>(m_stop.get_token(), m_timeouts.open, m_timeouts.read);
    if (!OpenFirstPicture(*m_input, m_address, m_isFile, m_decoded)) {
        return false;
    }
    double fps = m_input->FramesPerSecond();
    if (!(fps > 0.0 && fps <= 1000.0)) {
        fps = kFallbackFps;
    }
    if (m_size.area() == 0) {
        m_size = m_decoded.Size();
    }
    m_reduced.SetStream(m_input->Parameters());
    m_waitBound = GrabWaitBound(fps);
    m_period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    m_start = Clock::now();
    m_index = 0;
    m_hasPending = true;
    return true;
}

bool StreamSource::ReadNext() {
    if (m_input->Read(m_decoded, &m_reduced, m_size)) {
        return true;
    }
    if (m_isFile && !m_stop.stop_requested()) {
        // Start the file again from its path: a deleted file ends the source here.
        return OpenInput();
    }
    return false;
}

void StreamSource::Deliver(YuvFrame& frame) {
    // The decoded planes are handed on, not copied; pictures that change size mid-stream are
    // scaled to the size the source opened with.
    if (m_decoded.FullSize() == m_size) {
        frame.Swap(m_decoded);
    } else {
        m_scaler.Resize(m_decoded, m_size, frame);
    }
}

void StreamSource::WaitUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() > 0) {
        platform::SleepUnlessStopped(m_stop.get_token(), left);
    }
}

bool StreamSource::Grab(YuvFrame& frame) {
    const Clock::time_point deadline = Clock::now() + m_waitBound;
    if (m_stop.stop_requested()) {
        return false;
    }
    if (m_ended.load()) {
        // A source that has ended still takes the whole bound, so a capture loop never spins.
        WaitUntil(deadline);
        return false;
    }
    if (m_isFile) {
        const Clock::time_point due = m_start + m_index * m_period;
        if (due > deadline) {
            WaitUntil(deadline);
            return false;
        }
        WaitUntil(due);
        if (m_stop.stop_requested()) {
            return false;
        }
    }
    if (!m_hasPending && !ReadNext()) {
        if (!m_stop.stop_requested()) {
            qCWarning(lcCamera) << RedactAddress(m_address).c_str() << "ended";
            m_ended.store(true);
            WaitUntil(deadline);
        }
        return false;
    }
    // A file opened again starts its count again with the picture just read.
    m_hasPending = false;
    Deliver(frame);
    ++m_index;
    return true;
}
