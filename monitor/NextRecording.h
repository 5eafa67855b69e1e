#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/types.hpp>

#include "monitor/FrameWriter.h"
#include "recordings/RecordDb.h"

class RecordStore;

// A recording to make ready: the segment's file name, the picture size and rate, and the
// camera it is entered under.
struct RecordingRequest {
    std::string path;
    cv::Size size;
    int fps = 0;
    RecordingSource source;
};

// A recording made ready: its file created with the AVI header written (its timeline not yet
// begun), marked as being recorded and entered with its row.
struct PreparedRecording {
    std::unique_ptr<FrameWriter> writer;  // null when the file could not be made
    std::optional<int64_t> id;            // none when the row could not be entered
};

// A camera's next recording, made ready on a thread of its own, so the camera switches files at a
// segment's boundary without waiting on the disk or the database. One request at a time: a new
// one replaces the one before, and a recording made but not taken (the run stopped, the segment
// began at another moment) is removed again, file, row and all.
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
    // The recording made for `path`, once ready (with a null writer when it could not be made);
    // none while it is still being made or when another one was asked for. Never waits.
    std::optional<PreparedRecording> Take(const std::string& path);

  private:
    struct Stretch {
        std::string path;
        std::chrono::steady_clock::time_point begin;
        std::chrono::steady_clock::time_point end;
        YuvFrame first;
    };

    void Run(std::stop_token stop);
    PreparedRecording Make(const RecordingRequest& request);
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
    std::jthread m_thread;                      // last: stops before the state it uses goes
};
