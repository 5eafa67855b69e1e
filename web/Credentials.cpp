#include "web/Credentials.h"

#include "web/PasswordHash.h"
#include "web/Secrets.h"

namespace web {

namespace {

constexpr auto kRememberFor = std::chrono::minutes(5);
constexpr size_t kMaxRemembered = 16;
constexpr auto kCheckWait = std::chrono::milliseconds(10000);

std::string RememberKey(std::string_view user, std::string_view password) {
    std::string both(user);
    both += '\0';
    both += password;
    std::string key = SecretDigest(both);
    std::fill(both.begin(), both.end(), '\0');
    return key;
}

}  // namespace

Credentials::Credentials(std::string user, std::string passwordHash)
    : m_user(std::move(user)), m_hash(std::move(passwordHash)) {}

bool Credentials::HasPassword() const {
    return IsPasswordHash(m_hash);
}

Credentials::Outcome Credentials::Check(std::string_view user, std::string_view password) {
    if (!HasPassword() || !SecretsReady()) {
        return Outcome::kNoPassword;
    }
    const OneAtATime::Turn turn(m_checking, kCheckWait);
    if (!turn) {
        return Outcome::kBusy;
    }
    const bool userMatches = SameSecret(user, m_user);
    const bool passwordMatches = VerifyPassword(m_hash, password);
    if (userMatches && passwordMatches) {
        return Outcome::kSignedIn;
    }
    return userMatches ? Outcome::kWrongPassword : Outcome::kWrongUser;
}

Credentials::Outcome Credentials::CheckRemembering(std::string_view user,
                                                   std::string_view password) {
    if (!HasPassword()) {
        return Outcome::kNoPassword;
    }
    const std::string key = RememberKey(user, password);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_remembered.find(key);
        if (it != m_remembered.end() && now < it->second) {
            return Outcome::kSignedIn;
        }
    }
    const Outcome outcome = Check(user, password);
    if (outcome == Outcome::kSignedIn) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_remembered.begin(); it != m_remembered.end();) {
            it = now >= it->second ? m_remembered.erase(it) : std::next(it);
        }
        if (m_remembered.size() >= kMaxRemembered) {
            m_remembered.erase(m_remembered.begin());
        }
        m_remembered[key] = now + kRememberFor;
    }
    return outcome;
}

}  // namespace web
