#pragma once

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stop_token>

#include "recordings/LibraryWorker.h"

// A job that holds a worker until let go (or until the worker stops), so what is posted after
// it waits in the queue.
class WorkerGate {
  public:
    LibraryWorker::Job Job() {
        return [this](std::stop_token stop) {
            m_running.count_down();
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, stop, [this] { return m_released; });
            m_finished.store(true);
        };
    }
    // Returns once the job is under way.
    void WaitRunning() { m_running.wait(); }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }
    bool Finished() const { return m_finished.load(); }

  private:
    std::latch m_running{1};
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_released = false;  // guarded by m_mutex
    std::atomic<bool> m_finished{false};
};
