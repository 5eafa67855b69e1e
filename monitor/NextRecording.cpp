/*
 * Runs the worker that makes a file before it is needed and settles what becomes of it. Prepare
 * leaves a request in m_waiting, the worker turns it into a file, and the file lands in m_ready
 * for Take, in m_finishing when Keep claimed its stretch, or in m_unwanted for removal. m_asked
 * decides between these, so a caller names the same path in Prepare and then in Take or Keep. The
 * queues share m_mutex, which the worker lets go during file and database work so that callers do
 * not wait for it.
 */
#include "monitor/NextRecording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "monitor/MonitorLog.h"
#include "monitor/RecordingNames.h"
#include "platform/Clock.h"
#include "recordings/RecordingsLog.h"

// None covers two states, still entering (-1) and could not be entered (0); Settled tells them
// apart. After Settle(std::nullopt) the stored value is 0, so Settled is true while this stays
// none.
std::optional<int64_t> RecordingRow::Id() const {
    const int64_t id = m_id.load();
    if (id == kEntering || id == kNone) {
        return std::nullopt;
    }
    return id;
}

NextRecording::NextRecording(RecordStore* records, std::string recordDbPath,
                             std::chrono::milliseconds closeWait)
    : m_records(records),
      m_recordDbPath(std::move(recordDbPath)),
      m_closeWait(closeWait),
      m_thread([this](std::stop_token stop) { Run(stop); }) {}

// The stop request wakes Run from its wait, and the join then lasts through Run's final clean-up,
// disk and database work included.
NextRecording::~NextRecording() {
    m_thread.request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void NextRecording::Prepare(RecordingRequest request) {
    std::lock_guard lock(m_mutex);
    // m_asked stays set after the file is ready, so repeating a request costs nothing until Take
    // or Keep clears it.
    if (request.path == m_asked) {
        return;
    }
    m_asked = request.path;
    // A file being made at this moment is not in m_ready yet; MakeWaiting finds that m_asked has
    // changed and puts it with the unwanted ones itself.
    if (m_ready) {
        m_unwanted.push_back(std::move(*m_ready));
        m_ready.reset();
    }
    // A request overwritten here has nothing on disk, so it needs no removal.
    m_waiting = std::move(request);
    m_changed.notify_all();
}

void NextRecording::Keep(const std::string& path, std::chrono::steady_clock::time_point begin,
                         std::chrono::steady_clock::time_point end, const YuvFrame& first) {
    std::lock_guard lock(m_mutex);
    if (m_asked != path) {
        return;
    }
    // With m_asked empty the next Prepare is accepted, and a file still in the making no longer
    // matches it in MakeWaiting, which then looks in m_kept.
    m_asked.clear();
    Stretch stretch{path, begin, end, first, std::nullopt};
    if (m_ready) {
        // Made meanwhile: it is the stretch's file.
        m_finishing.emplace_back(std::move(*m_ready), std::move(stretch));
        m_ready.reset();
    } else {
        if (m_waiting && m_waiting->path == path) {
            // Not begun yet: the next request must not replace it.
            stretch.request = std::move(m_waiting);
            m_waiting.reset();
        }
        // Without a request the stretch belongs to the file the worker is making now, and
        // MakeWaiting matches the two by path.
        m_kept.push_back(std::move(stretch));
    }
    m_changed.notify_all();
}

std::optional<PreparedRecording> NextRecording::Take(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!m_ready || m_asked != path) {
        return std::nullopt;
    }
    // Moving from an optional leaves it engaged, so without the reset a later Prepare would take
    // the emptied recording for a finished one.
    std::optional<PreparedRecording> taken = std::move(m_ready);
    m_ready.reset();
    m_asked.clear();
    return taken;
}

bool NextRecording::KeptToMake() const {
    return std::any_of(m_kept.begin(), m_kept.end(),
                       [](const Stretch& s) { return s.request.has_value(); });
}

void NextRecording::Run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The wait also returns when a stop is requested with nothing to do, hence the separate
        // check after it.
        m_changed.wait(lock, stop, [this] {
            return m_waiting || !m_unwanted.empty() || !m_finishing.empty() || KeptToMake();
        });
        if (stop.stop_requested()) {
            break;
        }
        // Stretches to keep go first and removals come before new files. When the last branch is
        // reached the wait's condition guarantees that m_waiting is set, which MakeWaiting relies
        // on.
        if (!m_finishing.empty()) {
            FinishOne(lock);
        } else if (KeptToMake()) {
            MakeKept(lock);
        } else if (!m_unwanted.empty()) {
            PreparedRecording unwanted = std::move(m_unwanted.back());
            m_unwanted.pop_back();
            lock.unlock();
            Discard(std::move(unwanted));
            lock.lock();
        } else {
            MakeWaiting(lock);
        }
    }
    // A camera's file is never lost: one whose stretch is to be kept is made and finished even
    // now; whatever was made and not taken goes again.
    while (KeptToMake()) {
        // Must precede the loop below, since each recording made here is added to m_finishing. A
        // request still in m_waiting is simply never begun.
        MakeKept(lock);
    }
    while (!m_finishing.empty()) {
        FinishOne(lock);
    }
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

void NextRecording::MakeWaiting(std::unique_lock<std::mutex>& lock) {
    const RecordingRequest request = std::move(*m_waiting);
    m_waiting.reset();
    lock.unlock();
    PreparedRecording made = MakeFile(request);
    // Row and path are copied out because `made` is moved away below, and the camera may have
    // taken the recording before EnterRow runs.
    const std::shared_ptr<RecordingRow> row = made.row;
    const std::string path = made.writer ? made.writer->Path() : std::string();
    lock.lock();
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                   [&](const Stretch& s) { return s.path == request.path; });
    // The lock was open while the file was made, so the request may be outdated. If A was being
    // made when B was asked for, m_asked is B and A is removed, unless Keep had claimed A's
    // stretch first.
    if (request.path == m_asked && !m_ready) {
        m_ready = std::move(made);
    } else if (kept != m_kept.end()) {
        m_finishing.emplace_back(std::move(made), std::move(*kept));
        m_kept.erase(kept);
    } else {
        m_unwanted.push_back(std::move(made));
    }
    if (row->Settled()) {
        return;
    }
    // The camera may take the file meanwhile; whatever becomes of it later waits for its row.
    lock.unlock();
    EnterRow(request, path, *row);
    lock.lock();
}

void NextRecording::MakeKept(std::unique_lock<std::mutex>& lock) {
    auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                             [](const Stretch& s) { return s.request.has_value(); });
    // Taken out of m_kept before unlocking: a Keep meanwhile may grow the vector and invalidate
    // the iterator. The caller has checked KeptToMake, so one is found.
    Stretch stretch = std::move(*kept);
    m_kept.erase(kept);
    const RecordingRequest request = std::move(*stretch.request);
    stretch.request.reset();
    lock.unlock();
    PreparedRecording made = MakeFile(request);
    // No camera can take this file, so its row is entered before it is handed on to FinishOne.
    if (made.writer && !made.row->Settled()) {
        EnterRow(request, made.writer->Path(), *made.row);
    }
    lock.lock();
    m_finishing.emplace_back(std::move(made), std::move(stretch));
}

void NextRecording::FinishOne(std::unique_lock<std::mutex>& lock) {
    auto [recording, stretch] = std::move(m_finishing.back());
    m_finishing.pop_back();
    lock.unlock();
    Finish(std::move(recording), stretch);
    lock.lock();
}

PreparedRecording NextRecording::MakeFile(const RecordingRequest& request) {
    PreparedRecording made;
    made.row = std::make_shared<RecordingRow>();
    // A segment after midnight records into a day folder of its own.
    if (!request.dayFolder.empty()) {
        MakeDayFolder(request.dayFolder);
    }
    FrameWriterOptions options;
    options.clock = [] { return platform::SteadyClockNow(); };
    options.closeWait = m_closeWait;
    made.writer = FrameWriter::Open(request.path, request.size, request.fps, std::move(options));
    // Settling here tells MakeWaiting and MakeKept that there is no row to enter.
    if (!made.writer || m_records == nullptr) {
        made.row->Settle(std::nullopt);
        return made;
    }
    m_records->MarkRecording(made.writer->Path(), true);
    return made;
}

void NextRecording::EnterRow(const RecordingRequest& request, const std::string& path,
                             RecordingRow& row) {
    std::optional<int64_t> id;
    {
        RecordStore::Session db = m_records->Open(m_recordDbPath);
        id = db.EnterRecording(path, &request.source);
    }
    if (!id) {
        qCWarning(lcRecording) << "cannot enter" << path.c_str() << "in the recordings database";
    }
    // Settled on failure too, with none, so the row does not look as if it were still being
    // entered.
    row.Settle(id);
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
    // The path was copied first because the writer is closed and destroyed before its file is
    // unlinked.
    recording.writer->Close();
    recording.writer.reset();
    if (::unlink(path.c_str()) != 0) {
        qCWarning(lcRecording) << "cannot remove the unused recording" << path.c_str() << ":"
                               << std::strerror(errno);
    }
    if (m_records == nullptr) {
        return;
    }
    // Its row was settled before anything was removed: this thread entered it first.
    if (const std::optional<int64_t> id = recording.row->Id()) {
        RecordStore::Session db = m_records->Open(m_recordDbPath);
        db.Db().DeleteRecording(*id);
    }
    m_records->MarkRecording(path, false);
    qCInfo(lcRecording) << "removed" << path.c_str()
                        << "made ready for a segment that did not begin as scheduled";
}
