#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>

#include "monitor/ActivityMeter.h"
#include "monitor/BoundedQueue.h"

class RecordStore;

struct ActivityWriterOptions {
    // Seconds waiting for the disk at most; more are dropped (with a log line and a count).
    std::size_t queuedSeconds = 4096;
    // One transaction at most this often, unless many seconds are waiting.
    std::chrono::milliseconds batchInterval = std::chrono::seconds(3);
};

// Takes the seconds of every camera's meter and enters them in the recordings database on a
// thread of its own, a batch in one transaction every few seconds, so no camera ever waits for
// the disk. A batch the database refuses is tried again. Put is safe from any number of threads.
// Seconds still waiting are written when the writer goes. Whatever has to be dropped is counted
// and logged with the count.
class ActivityWriter : public ActivitySink {
  public:
    ActivityWriter(RecordStore& store, std::string dbPath, ActivityWriterOptions options = {});
    ~ActivityWriter() override;
    ActivityWriter(const ActivityWriter&) = delete;
    ActivityWriter& operator=(const ActivityWriter&) = delete;

    void Put(const ActivitySecond& second) override;

    // Seconds dropped because the queue was full, and seconds written so far.
    uint64_t Dropped() const { return m_dropped.load(); }
    uint64_t Written() const { return m_written.load(); }

  private:
    void Run(std::stop_token stop);
    // Enters the batch and empties it; false, keeping it, when the database refuses.
    bool Write(std::vector<ActivitySecond>& batch);
    void Drop(uint64_t count, int64_t videoId);

    RecordStore& m_store;
    const std::string m_dbPath;
    const ActivityWriterOptions m_options;
    BoundedQueue<ActivitySecond> m_queue;
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_written{0};
    bool m_failing = false;  // the writer thread's own
    std::jthread m_thread;   // last: stops before the state it uses goes away
};
