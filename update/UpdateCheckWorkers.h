#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/WorkerThread.h"
#include "update/UpdateCheck.h"

class QObject;

// The update checks a window runs. Used on the window's thread only. Destroying it stops every
// check at once (a transfer in progress is dropped, a result not yet handled is never shown) and
// joins them, so closing the window never waits for the network.
class UpdateCheckWorkers {
  public:
    // At most this many checks exist at once.
    static constexpr size_t kMaxChecks = 4;

    UpdateCheckWorkers() = default;
    ~UpdateCheckWorkers();
    UpdateCheckWorkers(const UpdateCheckWorkers&) = delete;
    UpdateCheckWorkers& operator=(const UpdateCheckWorkers&) = delete;

    // Starts a check of the document at address that tells window its result; report asks for
    // "current" and failures too. A check is not started when one that will tell the same is
    // already under way (false).
    bool Start(QObject* window, bool report, std::string address);

    // Checks that have not ended yet.
    size_t Running() const;

    void SetTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }

  private:
    struct Check {
        bool report = false;
        std::shared_ptr<std::atomic<bool>> concluded;
        std::unique_ptr<platform::WorkerThread> worker;
    };

    void ReapEnded();

    int m_timeoutSeconds = kUpdateTimeoutSeconds;
    std::vector<Check> m_checks;
};
