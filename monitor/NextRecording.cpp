#include "monitor/NextRecording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "monitor/MonitorLog.h"
#include "monitor/RecordingNames.h"
#include "platform/Clock.h"
#include "recordings/RecordingsLog.h"

NextRecording::NextRecording(RecordStore* records, std::string recordDbPath,
                             std::chrono::milliseconds closeWait)
    : m_records(records),
      m_recordDbPath(std::move(recordDbPath)),
      m_closeWait(closeWait),
      m_thread([this](std::stop_token stop) { Run(stop); }) {}

NextRecording::~NextRecording() {
    m_thread.request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void NextRecording::Prepare(RecordingRequest request) {
    std::lock_guard lock(m_mutex);
    if (request.path == m_asked) {
        return;
    }
    m_asked = request.path;
    if (m_ready) {
        m_unwanted.push_back(std::move(*m_ready));
        m_ready.reset();
    }
    m_waiting = std::move(request);
    m_changed.notify_all();
}

void NextRecording::Keep(const std::string& path, std::chrono::steady_clock::time_point begin,
                         std::chrono::steady_clock::time_point end, const YuvFrame& first) {
    std::lock_guard lock(m_mutex);
    if (m_asked != path) {
        return;
    }
    m_asked.clear();
    Stretch stretch{path, begin, end, first};
    if (m_ready) {
        m_unwanted.push_back(std::move(*m_ready));
        m_ready.reset();
    }
    m_kept.push_back(std::move(stretch));
    m_changed.notify_all();
}

std::optional<PreparedRecording> NextRecording::Take(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!m_ready || m_asked != path) {
        return std::nullopt;
    }
    std::optional<PreparedRecording> taken = std::move(m_ready);
    m_ready.reset();
    m_asked.clear();
    return taken;
}

void NextRecording::Run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, stop, [this] { return m_waiting || !m_unwanted.empty(); });
        if (stop.stop_requested()) {
            break;
        }
        if (!m_unwanted.empty()) {
            PreparedRecording unwanted = std::move(m_unwanted.back());
            m_unwanted.pop_back();
            lock.unlock();
            Discard(std::move(unwanted));
            lock.lock();
            continue;
        }
        const RecordingRequest request = std::move(*m_waiting);
        m_waiting.reset();
        lock.unlock();
        PreparedRecording made = Make(request);
        lock.lock();
        const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                       [&](const Stretch& s) { return s.path == request.path; });
        if (request.path == m_asked && !m_ready) {
            m_ready = std::move(made);
        } else if (kept != m_kept.end()) {
            const Stretch stretch = std::move(*kept);
            m_kept.erase(kept);
            lock.unlock();
            Finish(std::move(made), stretch);
            lock.lock();
        } else {
            m_unwanted.push_back(std::move(made));
        }
    }
    // Whatever was made and not taken goes again.
    std::vector<PreparedRecording> left = std::move(m_unwanted);
    m_unwanted.clear();
    if (m_ready) {
        left.push_back(std::move(*m_ready));
        m_ready.reset();
    }
    lock.unlock();
    for (PreparedRecording& recording : left) {
        Discard(std::move(recording));
    }
}

PreparedRecording NextRecording::Make(const RecordingRequest& request) {
    PreparedRecording made;
    // A segment after midnight records into a day folder of its own.
    const size_t slash = request.path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        MakeDayFolder(request.path.substr(0, slash));
    }
    FrameWriterOptions options;
    options.clock = [] { return platform::SteadyClockNow(); };
    options.closeWait = m_closeWait;
    made.writer = FrameWriter::Open(request.path, request.size, request.fps, std::move(options));
    if (!made.writer || m_records == nullptr) {
        return made;
    }
    const std::string& path = made.writer->Path();
    m_records->MarkRecording(path, true);
    RecordStore::Session db = m_records->Open(m_recordDbPath);
    made.id = db.EnterRecording(path, &request.source);
    if (!made.id) {
        qCWarning(lcRecording) << "cannot enter" << path.c_str() << "in the recordings database";
    }
    return made;
}

void NextRecording::Finish(PreparedRecording recording, const Stretch& stretch) {
    if (!recording.writer) {
        return;
    }
    // Its segment began and ended while the file was being made: the stretch shows the last
    // picture before it, as a camera that sent nothing.
    recording.writer->Begin(stretch.begin, stretch.first);
    recording.writer->Seal(stretch.end);
    recording.writer->Close();
    if (m_records != nullptr) {
        m_records->MarkRecording(recording.writer->Path(), false);
    }
}

void NextRecording::Discard(PreparedRecording recording) {
    if (!recording.writer) {
        return;
    }
    // It holds no picture yet: the header alone, made for a segment that began otherwise.
    const std::string path = recording.writer->Path();
    recording.writer->Close();
    recording.writer.reset();
    if (::unlink(path.c_str()) != 0) {
        qCWarning(lcRecording) << "cannot remove the unused recording" << path.c_str() << ":"
                               << std::strerror(errno);
    }
    if (m_records == nullptr) {
        return;
    }
    if (recording.id) {
        RecordStore::Session db = m_records->Open(m_recordDbPath);
        db.Db().DeleteRecording(*recording.id);
    }
    m_records->MarkRecording(path, false);
    qCInfo(lcRecording) << "removed" << path.c_str()
                        << "made ready for a segment that did not begin as scheduled";
}
