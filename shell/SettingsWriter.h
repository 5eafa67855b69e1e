#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// Writes the settings file on a thread of its own, one job after another in the order they
// came, so the thread that changes a setting never waits for the disk unless it asks to.
class SettingsWriter {
  public:
    using Job = std::function<bool()>;

    explicit SettingsWriter(size_t bound = kBound);
    // Writes everything still queued, then stops.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Queues the job behind every earlier one; waits for room while `bound` jobs are pending,
    // so nothing is dropped. The future tells the job's result once it ran.
    std::future<bool> Post(Job job);
    // Returns once every job queued before the call has run.
    void Flush();

    static constexpr size_t kBound = 64;

  private:
    void Run(std::stop_token stop);

    const size_t m_bound;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::deque<std::packaged_task<bool()>> m_jobs;
    std::jthread m_thread;  // started by the first job
};
