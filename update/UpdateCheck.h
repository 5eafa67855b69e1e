#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "shell/UpdateInfo.h"

class QObject;

// The product's name in the update document and the program's own version.
inline constexpr const char* kUpdateProductName = "Warden";
inline constexpr const char* kProgramVersion = "2013";
// How long a check waits for the connection and for each stretch without data.
inline constexpr int kUpdateTimeoutSeconds = 10;

// Downloads the update document and copies the entry of product into info, under infoMutex.
// Returns 1 when an entry was found and copied, else 0 (no response, an error status, no XML, no
// entry for the product).
int FetchUpdateInfo(const std::string& address, std::string_view product, UpdateInfo& info,
                    std::mutex& infoMutex, int timeoutSeconds = kUpdateTimeoutSeconds,
                    std::stop_token stop = {});

struct UpdateCheckRequest {
    std::string address;
    // Asked for by the user: the window is told "current" and failures as well.
    bool report = false;
    int timeoutSeconds = kUpdateTimeoutSeconds;
    // Set once the check knows its outcome, just before it tells the window.
    std::shared_ptr<std::atomic<bool>> concluded;
};

// One update check, run on a worker: fetches g_updateInfo, takes its help page as g_strHelpUrl,
// and sends WM_UPDATE_RESULT to window (wParam kUpdateNewer when the document names another
// version; for a check the user asked for also kUpdateCurrent or kUpdateFailed, with lParam
// kUpdateAskedByUser). A stop request ends the check at once without a message. Returns 0.
unsigned UpdateCheckThread(QObject* window, const UpdateCheckRequest& request,
                           std::stop_token stop);
