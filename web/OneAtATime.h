#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace web {

// Lets one caller at a time do a costly piece of work; the others wait their turn for a bounded
// time. (Not std::timed_mutex: its timed lock is invisible to ThreadSanitizer.)
class OneAtATime {
  public:
    // Holds the turn while it lives, when it got it.
    class Turn {
      public:
        Turn(OneAtATime& owner, std::chrono::milliseconds wait) : m_owner(owner) {
            std::unique_lock lock(owner.m_mutex);
            m_held = owner.m_free.wait_for(lock, wait, [&] { return !owner.m_taken; });
            if (m_held) {
                owner.m_taken = true;
            }
        }
        ~Turn() { Release(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        explicit operator bool() const { return m_held; }
        void Release() {
            if (!m_held) {
                return;
            }
            m_held = false;
            {
                std::lock_guard lock(m_owner.m_mutex);
                m_owner.m_taken = false;
            }
            m_owner.m_free.notify_one();
        }

      private:
        OneAtATime& m_owner;
        bool m_held = false;
    };

  private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_taken = false;  // guarded by m_mutex
};

}  // namespace web
