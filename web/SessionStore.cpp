#include "web/SessionStore.h"

#include "web/Secrets.h"

namespace web {

namespace {

constexpr size_t kIdBytes = 32;
constexpr size_t kTokenBytes = 32;

}  // namespace

SessionStore::SessionStore(Clock clock, std::chrono::seconds idleLimit)
    : m_clock(std::move(clock)), m_idleLimit(idleLimit) {}

std::chrono::steady_clock::time_point SessionStore::Now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

SessionStore::Created SessionStore::Create(const std::string& user) {
    Created created;
    created.id = RandomToken(kIdBytes);
    created.session.user = user;
    created.session.token = RandomToken(kTokenBytes);
    const auto now = Now();
    std::lock_guard lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        it = now - it->second.lastUsed >= m_idleLimit ? m_sessions.erase(it) : std::next(it);
    }
    while (m_sessions.size() >= kMaxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (it->second.lastUsed < oldest->second.lastUsed) {
                oldest = it;
            }
        }
        m_sessions.erase(oldest);
    }
    m_sessions[SecretDigest(created.id)] = {created.session, now};
    return created;
}

std::optional<WebSession> SessionStore::Use(const std::string& id) {
    if (id.empty()) {
        return std::nullopt;
    }
    const std::string key = SecretDigest(id);
    const auto now = Now();
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(key);
    if (it == m_sessions.end()) {
        return std::nullopt;
    }
    if (now - it->second.lastUsed >= m_idleLimit) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->second.lastUsed = now;
    return it->second.session;
}

void SessionStore::End(const std::string& id) {
    const std::string key = SecretDigest(id);
    std::lock_guard lock(m_mutex);
    m_sessions.erase(key);
}

void SessionStore::EndAll() {
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
}

}  // namespace web
