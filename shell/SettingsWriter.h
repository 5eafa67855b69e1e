#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// Writes the settings file on a thread of its own, one job after another in the order they
// came, so the thread that changes a setting never waits for the disk unless it asks to.
class SettingsWriter {
  public:
    using Job = std::function<bool()>;
    using Ticket = uint64_t;

    explicit SettingsWriter(size_t bound = kBound);
    // Writes everything still queued, then stops.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Queues the job behind every earlier one; waits for room while `bound` jobs are pending,
    // so nothing is dropped. A job posted to be waited for keeps its result for Wait.
    Ticket Post(Job job, bool waited = false);
    // Waits until the job of that ticket (posted to be waited for) has run; its result.
    bool Wait(Ticket ticket);
    // Returns once every job queued before the call has run.
    void Flush();

    static constexpr size_t kBound = 64;

  private:
    struct Entry {
        Ticket ticket;
        Job job;
        bool waited;
    };

    void Run();

    const size_t m_bound;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_changed;  // room in the queue, or a job done
    std::deque<Entry> m_jobs;
    std::map<Ticket, bool> m_results;  // of waited jobs done and not yet collected
    Ticket m_next = 1;
    Ticket m_done = 0;  // every job up to this one has run
    bool m_stopping = false;
    std::thread m_thread;  // started by the first job
};
