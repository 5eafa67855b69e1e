#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace platform {

// A value shared between threads with std::atomic's interface, whose readers can also wait for
// it to change, with a time-out: a thread that waits for a command is woken by the command
// itself, not by the next round of a poll.
template <typename T>
class WaitableAtomic {
  public:
    explicit WaitableAtomic(T value) : m_value(value) {}
    WaitableAtomic(const WaitableAtomic&) = delete;
    WaitableAtomic& operator=(const WaitableAtomic&) = delete;

    T load() const { return m_value.load(); }

    void store(T value) {
        {
            std::lock_guard lock(m_mutex);
            m_value.store(value);
        }
        m_changed.notify_all();
    }

    T exchange(T value) {
        T before;
        {
            std::lock_guard lock(m_mutex);
            before = m_value.exchange(value);
        }
        m_changed.notify_all();
        return before;
    }

    bool compare_exchange_strong(T& expected, T desired) {
        bool swapped;
        {
            std::lock_guard lock(m_mutex);
            swapped = m_value.compare_exchange_strong(expected, desired);
        }
        if (swapped) {
            m_changed.notify_all();
        }
        return swapped;
    }

    // Waits until the value is no longer `seen`, the time is up or a stop is requested; the
    // value then.
    T WaitForChange(T seen, std::chrono::milliseconds timeout, std::stop_token stop = {}) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, stop, timeout, [&] { return m_value.load() != seen; });
        return m_value.load();
    }

  private:
    std::atomic<T> m_value;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
};

}  // namespace platform
