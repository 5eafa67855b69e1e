#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "recordings/RecordDb.h"

// Holds the recordings database's connection on a thread of its own until it goes; at the
// latest after a minute, so code that wrongly waited for it cannot hang a test (it then says it
// let go by itself).
class HeldDatabase {
  public:
    HeldDatabase(RecordStore& store, const std::string& path)
        : m_thread([this, &store, path](std::stop_token stop) {
              RecordStore::Session session = store.Open(path);
              m_held.count_down();
              std::unique_lock lock(m_mutex);
              if (!m_wake.wait_for(lock, stop, std::chrono::minutes(1),
                                   [this] { return m_released; })) {
                  m_byItself.store(true);
              }
          }) {
        m_held.wait();
    }
    ~HeldDatabase() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

    bool LetGoByItself() const { return m_byItself.load(); }

  private:
    std::latch m_held{1};
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_released = false;  // guarded by m_mutex
    std::atomic<bool> m_byItself{false};
    std::jthread m_thread;  // last: joined first
};
