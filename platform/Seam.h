#pragma once

#include <functional>
#include <mutex>

namespace platform {

// A replaceable stand-in for a desktop or OS service: tests set a function, the service calls it
// in place of the real thing while it is set. Safe to set and read from any thread.
template <typename Signature>
class Seam {
  public:
    void Set(std::function<Signature> function) {
        std::lock_guard lock(m_mutex);
        m_function = std::move(function);
    }

    // A copy, so the caller runs it without holding the lock.
    std::function<Signature> Get() const {
        std::lock_guard lock(m_mutex);
        return m_function;
    }

  private:
    mutable std::mutex m_mutex;
    std::function<Signature> m_function;
};

}  // namespace platform
