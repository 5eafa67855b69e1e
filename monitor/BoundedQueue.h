#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

// A queue that never holds more than its capacity: a push into a full queue fails at once, and a
// pop waits at most the given time. Safe between threads.
template <typename T>
class BoundedQueue {
  public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity == 0 ? 1 : capacity) {}

    bool Full() const {
        std::lock_guard lock(m_mutex);
        return m_items.size() >= m_capacity;
    }

    // False (and `item` left to the caller's scope) when the queue is full.
    bool TryPush(T&& item) {
        {
            std::lock_guard lock(m_mutex);
            if (m_items.size() >= m_capacity) {
                return false;
            }
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }

    // The oldest item; nothing when none came within `timeout` or a stop was requested.
    std::optional<T> PopFor(std::stop_token stop, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, stop, timeout, [this] { return !m_items.empty(); })) {
            return std::nullopt;
        }
        return Take();
    }

    std::optional<T> TryPop() {
        std::lock_guard lock(m_mutex);
        if (m_items.empty()) {
            return std::nullopt;
        }
        return Take();
    }

  private:
    std::optional<T> Take() {
        std::optional<T> item(std::move(m_items.front()));
        m_items.pop_front();
        return item;
    }

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<T> m_items;
};
