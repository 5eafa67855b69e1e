#include "web/SignInLimiter.h"

namespace web {

namespace {

// Failures this old no longer count towards a lock.
constexpr std::chrono::minutes kForgetAfter{15};
// So many addresses are remembered at most; the quietest go first.
constexpr size_t kMaxAddresses = 4096;

}  // namespace

SignInLimiter::SignInLimiter(Clock clock, int maxFailures, std::chrono::seconds lockTime)
    : m_clock(std::move(clock)), m_maxFailures(maxFailures), m_lockTime(lockTime) {}

std::chrono::steady_clock::time_point SignInLimiter::Now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

bool SignInLimiter::Allowed(const std::string& address) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(address);
    return it == m_entries.end() || Now() >= it->second.lockedUntil;
}

bool SignInLimiter::Failed(const std::string& address) {
    std::lock_guard lock(m_mutex);
    const auto now = Now();
    Forget(now);
    Entry& entry = m_entries[address];
    if (entry.failures >= m_maxFailures || now - entry.last > kForgetAfter) {
        entry.failures = 0;  // a lock that ran out starts a new count
    }
    entry.last = now;
    if (++entry.failures < m_maxFailures) {
        return false;
    }
    entry.lockedUntil = now + m_lockTime;
    return true;
}

void SignInLimiter::Succeeded(const std::string& address) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(address);
}

void SignInLimiter::Forget(std::chrono::steady_clock::time_point now) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const bool locked = now < it->second.lockedUntil;
        it = !locked && now - it->second.last > kForgetAfter ? m_entries.erase(it) : std::next(it);
    }
    while (m_entries.size() >= kMaxAddresses) {
        auto quietest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.last < quietest->second.last) {
                quietest = it;
            }
        }
        m_entries.erase(quietest);
    }
}

}  // namespace web
