#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "web/OneAtATime.h"

namespace web {

// The one user of the web page and the hash of their password; checks sign-ins. Safe between
// threads.
class Credentials {
  public:
    Credentials(std::string user, std::string passwordHash);

    enum class Outcome {
        kSignedIn,
        kWrongUser,
        kWrongPassword,
        kNoPassword,  // none set yet: nobody can sign in
        kBusy,        // too many checks at once
    };

    bool HasPassword() const;
    // Checks a sign-in. The password's hash is checked even for a wrong user name, so the time
    // an answer takes does not tell which was wrong. Checks run one at a time (each takes tens
    // of megabytes for a moment).
    Outcome Check(std::string_view user, std::string_view password);
    // The same for credentials sent with every request of a script: a sign-in that succeeded is
    // remembered (as a keyed digest) for a few minutes, so a script does not pay the slow hash
    // at every request.
    Outcome CheckRemembering(std::string_view user, std::string_view password);

  private:
    const std::string m_user;
    const std::string m_hash;
    OneAtATime m_checking;
    std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_remembered;  // m_mutex
};

}  // namespace web
