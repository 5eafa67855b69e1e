#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace web {

// A signed-in browser.
struct WebSession {
    std::string user;
    std::string token;  // sent back with every request that changes something
};

// The signed-in sessions: random ids (256 bits from the system's generator) that end after a
// time without use. Only the ids' digests are kept. Safe between threads.
class SessionStore {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::minutes kIdleLimit{30};
    static constexpr size_t kMaxSessions = 64;

    explicit SessionStore(Clock clock = nullptr, std::chrono::seconds idleLimit = kIdleLimit);

    struct Created {
        std::string id;
        WebSession session;
    };
    // A new session; the oldest goes when there are too many.
    Created Create(const std::string& user);
    // The session and its use now; none when the id is unknown or the session ran out.
    std::optional<WebSession> Use(const std::string& id);
    void End(const std::string& id);
    void EndAll();

  private:
    struct Entry {
        WebSession session;
        std::chrono::steady_clock::time_point lastUsed;
    };
    std::chrono::steady_clock::time_point Now() const;

    const Clock m_clock;
    const std::chrono::seconds m_idleLimit;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_sessions;  // by the id's digest; guarded by m_mutex
};

}  // namespace web
