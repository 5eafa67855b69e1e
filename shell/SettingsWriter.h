#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// Writes the settings file on a thread of its own, one job after another in the order they
// came, so the thread that changes a setting never waits for the disk unless it asks to.
class SettingsWriter {
  public:
    using Job = std::function<bool()>;
    using Ticket = uint64_t;

    explicit SettingsWriter(size_t bound = kBound);
    // Writes everything still queued, then stops. A disk that does not answer within
    // kCloseLimit is not waited for: the thread is left to finish on its own.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Queues the job behind every earlier one; waits for room while `bound` jobs are pending,
    // so nothing is dropped. A job posted to be waited for keeps its result for Wait.
    Ticket Post(Job job, bool waited = false);
    // Waits until the job of that ticket (posted to be waited for) has run; its result.
    bool Wait(Ticket ticket);
    // Returns true once every job queued before the call has run; false when that took longer
    // than `limit`, as on a dead disk.
    bool Flush(std::chrono::milliseconds limit);

    static constexpr size_t kBound = 64;
    static constexpr std::chrono::milliseconds kCloseLimit{3000};

  private:
    struct Entry {
        Ticket ticket;
        Job job;
        bool waited;
    };
    // Shared with the thread, which keeps it alive should the writer stop waiting for it.
    struct State {
        std::mutex mutex;
        std::condition_variable_any work;
        std::condition_variable changed;  // room in the queue, or a job done
        std::deque<Entry> jobs;
        std::map<Ticket, bool> results;  // of waited jobs done and not yet collected
        Ticket next = 1;
        Ticket done = 0;  // every job up to this one has run
    };

    static void Run(const std::shared_ptr<State>& state, std::stop_token stop);

    const size_t m_bound;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::jthread m_thread;  // started by the first job
};
