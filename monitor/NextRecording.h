#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "monitor/FrameWriter.h"
#include "recordings/RecordDb.h"

class RecordStore;

// A recording to make ready: the segment's file name and day folder, the picture size and rate,
// and the camera it is entered under.
struct RecordingRequest {
    std::string path;
    std::string dayFolder;  // made first when missing; none makes no folder
    cv::Size size;
    int fps = 0;
    RecordingSource source;
};

// A recording's row in the recordings database, entered after its file is made: the camera may
// record into the file before the database lets the row in. Safe between threads.
class RecordingRow {
  public:
    // True once entered, or found impossible to enter.
    bool Settled() const { return m_id.load() != kEntering; }
    // Its id; none while it is being entered or when it could not be.
    std::optional<int64_t> Id() const;
    void Settle(std::optional<int64_t> id) { m_id.store(id.value_or(kNone)); }

  private:
    static constexpr int64_t kEntering = -1;
    static constexpr int64_t kNone = 0;
    std::atomic<int64_t> m_id{kEntering};
};

// A recording made ready: its file created with the AVI header written (its timeline not yet
// begun) and marked as being recorded; its row follows.
struct PreparedRecording {
    std::unique_ptr<FrameWriter> writer;  // null when the file could not be made
    std::shared_ptr<RecordingRow> row;    // settled at once when nothing is entered
};

// A camera's next recording, made ready on a thread of its own, so the camera never waits on the
// disk or the database for a file: not at a segment's boundary, nor when it opens or records
// again after a full disk. One request at a time: a new one replaces the one before, and a
// recording made but not taken (the run stopped, the segment began at another moment) is removed
// again, file, row and all; one to be kept is made even when the thread is asked to stop.
class NextRecording {
  public:
    // `records` may be null: the files are made, nothing is entered.
    NextRecording(RecordStore* records, std::string recordDbPath,
                  std::chrono::milliseconds closeWait);
    // Removes what was made and not taken, then stops the thread.
    ~NextRecording();
    NextRecording(const NextRecording&) = delete;
    NextRecording& operator=(const NextRecording&) = delete;

    // Has the recording made ready unless the same file is asked for already; returns at once.
    void Prepare(RecordingRequest request);
    // The segment of the recording asked for at `path` began at `begin` and ended at `end` before
    // it was ready: once made, it is kept as a recording of that stretch, showing `first`.
    void Keep(const std::string& path, std::chrono::steady_clock::time_point begin,
              std::chrono::steady_clock::time_point end, const YuvFrame& first);
    // The recording made for `path`, once its file is made (with a null writer when it could not
    // be), its row perhaps still being entered; none while it is still being made or when
    // another one was asked for. Never waits.
    std::optional<PreparedRecording> Take(const std::string& path);

  private:
    struct Stretch {
        std::string path;
        std::chrono::steady_clock::time_point begin;
        std::chrono::steady_clock::time_point end;
        YuvFrame first;
        std::optional<RecordingRequest> request;  // not begun when the stretch was kept
    };

    void Run(std::stop_token stop);
    // Makes the waiting request and puts it where it belongs; called and returns locked.
    void MakeWaiting(std::unique_lock<std::mutex>& lock);
    // Finishes one recording of a stretch to keep; called and returns locked.
    void FinishOne(std::unique_lock<std::mutex>& lock);
    // Makes a kept stretch's recording not begun before; called and returns locked.
    void MakeKept(std::unique_lock<std::mutex>& lock);
    bool KeptToMake() const;  // m_mutex held
    // The request's file; its row is entered by EnterRow once the file is where it belongs.
    PreparedRecording MakeFile(const RecordingRequest& request);
    void EnterRow(const RecordingRequest& request, const std::string& path, RecordingRow& row);
    void Discard(PreparedRecording recording);
    void Finish(PreparedRecording recording, const Stretch& stretch);

    RecordStore* const m_records;
    const std::string m_recordDbPath;
    const std::chrono::milliseconds m_closeWait;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::string m_asked;                        // guarded by m_mutex: the file asked for last
    std::optional<RecordingRequest> m_waiting;  // guarded by m_mutex: not yet begun
    std::optional<PreparedRecording> m_ready;   // guarded by m_mutex: made for m_asked
    std::vector<PreparedRecording> m_unwanted;  // guarded by m_mutex: to be removed
    std::vector<Stretch> m_kept;                // guarded by m_mutex: to keep once made
    // guarded by m_mutex: made, to be finished as a recording of their stretch
    std::vector<std::pair<PreparedRecording, Stretch>> m_finishing;
    std::jthread m_thread;  // last: stops before the state it uses goes
};
