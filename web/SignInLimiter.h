#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace web {

// Counts failed sign-ins by address: after `maxFailures` in a row an address is refused for
// `lockTime`, whatever it sends. Safe between threads.
class SignInLimiter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::seconds kLockTime{60};

    explicit SignInLimiter(Clock clock = nullptr, int maxFailures = kMaxFailures,
                           std::chrono::seconds lockTime = kLockTime);

    // False while the address is refused.
    bool Allowed(const std::string& address);
    // One more failure; true when it has the address refused from now on.
    bool Failed(const std::string& address);
    // A sign-in that succeeded clears the address's failures.
    void Succeeded(const std::string& address);

  private:
    struct Entry {
        int failures = 0;
        std::chrono::steady_clock::time_point last;
        std::chrono::steady_clock::time_point lockedUntil;
    };
    std::chrono::steady_clock::time_point Now() const;
    void Forget(std::chrono::steady_clock::time_point now);

    const Clock m_clock;
    const int m_maxFailures;
    const std::chrono::seconds m_lockTime;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;  // guarded by m_mutex
};

}  // namespace web
