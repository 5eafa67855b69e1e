#include "update/UpdateCheckWorkers.h"

#include <algorithm>

#include "update/UpdateLog.h"

UpdateCheckWorkers::~UpdateCheckWorkers() {
    // Ask them all first, so they wind down together.
    for (Check& check : m_checks) {
        check.worker->RequestStop();
    }
    m_checks.clear();
}

bool UpdateCheckWorkers::Start(QObject* window, bool report, std::string address) {
    ReapEnded();
    // A check that has not concluded yet will tell the window; a reporting check tells everything
    // a silent one would.
    const bool covered = std::any_of(m_checks.begin(), m_checks.end(), [report](const Check& c) {
        return !c.concluded->load() && (c.report || !report);
    });
    if (covered) {
        qCInfo(lcUpdate) << "an update check is already under way";
        return false;
    }
    if (m_checks.size() >= kMaxChecks) {
        qCWarning(lcUpdate) << "too many update checks at once; this one is not started";
        return false;
    }

    UpdateCheckRequest request;
    request.address = std::move(address);
    request.report = report;
    request.timeoutSeconds = m_timeoutSeconds;
    request.concluded = std::make_shared<std::atomic<bool>>(false);

    Check check;
    check.report = report;
    check.concluded = request.concluded;
    check.worker =
        platform::StartWorkerThread([window, request = std::move(request)](std::stop_token stop) {
            return UpdateCheckThread(window, request, stop);
        });
    m_checks.push_back(std::move(check));
    return true;
}

size_t UpdateCheckWorkers::Running() const {
    return static_cast<size_t>(std::count_if(m_checks.begin(), m_checks.end(),
                                             [](const Check& c) { return c.worker->IsRunning(); }));
}

void UpdateCheckWorkers::ReapEnded() {
    std::erase_if(m_checks, [](const Check& c) { return !c.worker->IsRunning(); });
}
