#include "monitor/FrameWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>

#include "camera/FfmpegLog.h"
#include "monitor/AviEncoder.h"
#include "monitor/BoundedQueue.h"
#include "monitor/FrameSlots.h"
#include "monitor/MonitorLog.h"
#include "recordings/FreeFileName.h"

using namespace std::chrono_literals;

namespace {

constexpr int kDefaultFps = 8;
constexpr int kMaxFps = 60;
// With no picture for this long (a stalled camera), the writer pads the file by itself so the
// file on disk keeps up with the clock.
constexpr auto kIdlePad = 500ms;
// Forcing the file to the disk costs a disk flush; every two seconds of recording bounds what a
// power cut loses without a flush per frame.
constexpr int kSyncSeconds = 2;

int ClampFps(int fps) {
    return fps <= 0 ? kDefaultFps : std::min(fps, kMaxFps);
}

// A picture for frame slot `slot` (BGR or planes); without one, the slots before `slot` are to
// be filled.
struct SlotPicture {
    int64_t slot = 0;
    cv::Mat picture;
    YuvFrame planes;
    bool HasPicture() const { return !picture.empty() || !planes.Empty(); }
};

int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

struct FrameWriter::State {
    State(std::string path, cv::Size size, int fps, FrameWriterOptions options,
          std::unique_ptr<AviEncoder> encoder)
        : path(std::move(path)),
          size(size),
          fps(fps),
          clock(options.clock ? std::move(options.clock) : &std::chrono::steady_clock::now),
          closeWait(options.closeWait),
          beforePicture(std::move(options.beforePicture)),
          timeline(fps),
          queue(options.queuedPictures),
          encoder(std::move(encoder)) {
        if (options.startAt) {
            timeline.Start(*options.startAt);
            if (!options.firstFrame.Empty()) {
                queue.TryPush(SlotPicture{0, {}, options.firstFrame});
                nextFreeSlot = 1;
            } else if (!options.firstPicture.empty() && AviEncoder::Accepts(options.firstPicture)) {
                queue.TryPush(SlotPicture{0, options.firstPicture.clone(), {}});
                nextFreeSlot = 1;
            }
        }
    }

    const std::string path;
    const cv::Size size;
    const int fps;
    const FrameWriter::Clock clock;
    const std::chrono::milliseconds closeWait;
    const std::function<void()> beforePicture;

    // The caller's side: which slots have a picture on its way.
    std::mutex producerMutex;
    FrameSlots timeline;
    int64_t nextFreeSlot = 0;
    bool closed = false;

    BoundedQueue<SlotPicture> queue;
    std::atomic<int64_t> endSlot{0};  // set by Close: the file reaches up to here
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> repeated{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> surplus{0};

    // The writer thread's side.
    std::unique_ptr<AviEncoder> encoder;
    int64_t syncedFrames = 0;
    bool folderSynced = false;

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;

    void Write(const cv::Mat& picture) {
        if (failed) {
            return;
        }
        if (!AviEncoder::Accepts(picture)) {
            ++dropped;
            return;
        }
        Queue([&picture] { return SlotPicture{0, picture.clone(), {}}; });
    }

    void Write(const YuvFrame& frame) {
        if (failed) {
            return;
        }
        if (frame.Empty()) {
            ++dropped;
            return;
        }
        Queue([&frame] { return SlotPicture{0, {}, frame}; });
    }

    bool WriteAt(const YuvFrame& frame, std::chrono::steady_clock::time_point at) {
        if (failed) {
            return true;
        }
        if (frame.Empty()) {
            ++dropped;
            return true;
        }
        std::lock_guard lock(producerMutex);
        if (closed) {
            return true;
        }
        if (!timeline.Started()) {
            timeline.Start(at);
        }
        const int64_t slot = timeline.SlotAt(at);
        if (slot < nextFreeSlot) {
            ++surplus;
            return true;
        }
        if (!queue.TryPush(SlotPicture{slot, {}, frame})) {
            return false;
        }
        nextFreeSlot = slot + 1;
        return true;
    }

    void Begin(std::chrono::steady_clock::time_point startAt, const YuvFrame& firstFrame) {
        std::lock_guard lock(producerMutex);
        if (closed || timeline.Started()) {
            return;
        }
        timeline.Start(startAt);
        if (!firstFrame.Empty() && queue.TryPush(SlotPicture{0, {}, firstFrame})) {
            nextFreeSlot = 1;
        }
    }

    bool WantsPicture() {
        std::lock_guard lock(producerMutex);
        if (failed || closed || queue.Full()) {
            return false;
        }
        return !timeline.Started() || timeline.SlotAt(clock()) >= nextFreeSlot;
    }

    // Queues the picture `make` gives for the clock's slot, when the slot has none yet.
    template <typename Make>
    void Queue(Make make) {
        std::lock_guard lock(producerMutex);
        if (closed) {
            return;
        }
        const auto now = clock();
        if (!timeline.Started()) {
            timeline.Start(now);
        }
        const int64_t slot = timeline.SlotAt(now);
        // The first picture in a slot wins: it lies closest to the slot's time, and the ones
        // after it are left out before they cost a copy.
        if (slot < nextFreeSlot) {
            ++surplus;
            return;
        }
        if (queue.Full()) {
            ++dropped;
            return;
        }
        SlotPicture item = make();
        item.slot = slot;
        queue.TryPush(std::move(item));
        nextFreeSlot = slot + 1;
    }

    void Advance() {
        std::lock_guard lock(producerMutex);
        if (closed || !timeline.Started() || failed) {
            return;
        }
        const int64_t slot = timeline.SlotAt(clock());
        // A full queue has pictures on their way, which pad the file anyway.
        if (slot > nextFreeSlot && queue.TryPush(SlotPicture{slot, {}, {}})) {
            nextFreeSlot = slot;
        }
    }

    // Stops taking pictures and says how far the file is to reach; the first seal holds.
    void Seal(std::chrono::steady_clock::time_point end) {
        std::lock_guard lock(producerMutex);
        if (closed) {
            return;
        }
        closed = true;
        endSlot = timeline.Started() ? std::max(timeline.SlotAt(end), nextFreeSlot) : 0;
    }

    bool IsDone() {
        std::lock_guard lock(doneMutex);
        return done;
    }

    void Run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (auto item = queue.PopFor(stop, kIdlePad)) {
                Process(*item);
            } else if (!stop.stop_requested()) {
                Advance();
            }
        }
        while (auto item = queue.TryPop()) {
            Process(*item);
        }
        if (!failed) {
            if (FillTo(endSlot)) {
                Finish();
            } else {
                Fail("writing");
            }
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    }

    bool WaitDone(std::chrono::milliseconds timeout) {
        std::unique_lock lock(doneMutex);
        return doneChanged.wait_for(lock, timeout, [this] { return done; });
    }

    void Process(SlotPicture& item) {
        const bool hasPicture = item.HasPicture();
        if (failed) {
            dropped += hasPicture ? 1 : 0;
            return;
        }
        if (hasPicture && beforePicture) {
            beforePicture();
        }
        const auto encode = [&] {
            return item.picture.empty() ? encoder->Write(item.planes)
                                        : encoder->Write(item.picture);
        };
        if (!FillTo(item.slot) || (hasPicture && !encode())) {
            dropped += hasPicture ? 1 : 0;
            Fail("writing");
            return;
        }
        written += hasPicture ? 1 : 0;
        if (encoder->Frames() - syncedFrames >= kSyncSeconds * fps) {
            if (!encoder->Output().Sync()) {
                Fail("syncing");
                return;
            }
            syncedFrames = encoder->Frames();
            // The new file's name has to survive a power cut as well as its data; once is enough.
            folderSynced = folderSynced || SyncFolderOf(path);
        }
    }

    // Repeats the last picture up to (not including) `slot`.
    bool FillTo(int64_t slot) {
        while (encoder->Frames() < slot && encoder->HasPicture()) {
            if (!encoder->Repeat()) {
                return false;
            }
            ++repeated;
        }
        return true;
    }

    void Fail(const char* what) {
        failed = true;
        const int error = encoder->Output().Error();
        qCWarning(lcRecording).noquote()
            << "recording" << path.c_str() << "failed while" << what << ":"
            << (error ? std::strerror(error) : "encoder error") << "- recording stopped";
        encoder->Finish();
        LogClosed();
    }

    void Finish() {
        if (!encoder->Finish()) {
            failed = true;
            const int error = encoder->Output().Error();
            qCWarning(lcRecording).noquote()
                << "recording" << path.c_str()
                << "could not be finished:" << (error ? std::strerror(error) : "muxer error");
        }
        LogClosed();
    }

    void LogClosed() const {
        qCInfo(lcRecording).noquote().nospace()
            << "closed " << path.c_str() << ": " << FileSize(path) << " bytes, "
            << encoder->Frames() << " frames at " << fps << " fps ("
            << static_cast<double>(encoder->Frames()) / fps << " s), " << written.load()
            << " pictures written, " << repeated.load() << " frames repeated, " << dropped.load()
            << " pictures dropped, " << surplus.load() << " surplus";
    }
};

std::unique_ptr<FrameWriter> FrameWriter::Open(const std::string& path, cv::Size size, int fps,
                                               FrameWriterOptions options) {
    static std::once_flag logInstalled;
    std::call_once(logInstalled, InstallFfmpegLog);
    fps = ClampFps(fps);
    if (size.width <= 0 || size.height <= 0) {
        qCWarning(lcRecording).noquote()
            << "cannot record" << path.c_str() << "at size" << size.width << "x" << size.height;
        return nullptr;
    }
    auto file = CreateFreeFile(path);
    if (!file) {
        qCWarning(lcRecording).noquote()
            << "cannot create a recording at" << path.c_str() << ":" << std::strerror(errno);
        return nullptr;
    }
    std::string why = "out of memory";
    auto output = FdOutput::Make(std::move(file->fd));
    auto encoder = output ? AviEncoder::Open(std::move(output), size, fps, why) : nullptr;
    if (!encoder) {
        qCWarning(lcRecording).noquote()
            << "cannot record into" << file->path.c_str() << ":" << why.c_str();
        ::unlink(file->path.c_str());
        return nullptr;
    }
    qCInfo(lcRecording).noquote().nospace() << "opened " << file->path.c_str() << ": " << size.width
                                            << "x" << size.height << " at " << fps << " fps";
    auto state = std::make_shared<State>(std::move(file->path), size, fps, std::move(options),
                                         std::move(encoder));
    return std::make_unique<FrameWriter>(Key{}, std::move(state));
}

FrameWriter::FrameWriter(Key, std::shared_ptr<State> state)
    : m_state(std::move(state)),
      m_thread([state = m_state](std::stop_token stop) { state->Run(stop); }) {}

FrameWriter::~FrameWriter() {
    Close();
}

const std::string& FrameWriter::Path() const {
    return m_state->path;
}

int FrameWriter::Fps() const {
    return m_state->fps;
}

cv::Size FrameWriter::FrameSize() const {
    return m_state->size;
}

void FrameWriter::Write(const cv::Mat& picture) {
    m_state->Write(picture);
}

void FrameWriter::Begin(std::chrono::steady_clock::time_point startAt, const YuvFrame& firstFrame) {
    m_state->Begin(startAt, firstFrame);
}

void FrameWriter::Write(const YuvFrame& frame) {
    m_state->Write(frame);
}

bool FrameWriter::Write(const YuvFrame& frame, std::chrono::steady_clock::time_point at) {
    return m_state->WriteAt(frame, at);
}

int FrameWriter::RecordingFps(int fps) {
    return ClampFps(fps);
}

bool FrameWriter::WantsPicture() const {
    return m_state->WantsPicture();
}

void FrameWriter::Advance() {
    m_state->Advance();
}

void FrameWriter::Seal(std::chrono::steady_clock::time_point end) {
    std::lock_guard lock(m_closeMutex);
    m_state->Seal(end);
    m_thread.request_stop();
}

bool FrameWriter::Finished() const {
    return m_state->IsDone();
}

void FrameWriter::Close() {
    std::lock_guard lock(m_closeMutex);
    if (!m_thread.joinable()) {
        return;
    }
    m_state->Seal(m_state->clock());
    m_thread.request_stop();
    if (m_state->WaitDone(m_state->closeWait)) {
        m_thread.join();
    } else {
        qCWarning(lcRecording).noquote()
            << "recording" << m_state->path.c_str()
            << "is still being written after closing; left to finish in the background";
        m_thread.detach();
    }
}

bool FrameWriter::Failed() const {
    return m_state->failed;
}

FrameWriterStats FrameWriter::Stats() const {
    return FrameWriterStats{m_state->written, m_state->repeated, m_state->dropped,
                            m_state->surplus};
}
