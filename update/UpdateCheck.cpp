#include "update/UpdateCheck.h"

#include "platform/Text.h"
#include "platform/WindowMessage.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/WebAddress.h"
#include "update/DownloadText.h"
#include "update/UpdateDocument.h"
#include "update/UpdateLog.h"

namespace {

// Text from the network, short enough for one log line.
QString Loggable(const std::string& text) {
    return QString::fromUtf8(platform::Utf8Prefix(text, 64));
}

}  // namespace

int FetchUpdateInfo(const std::string& address, std::string_view product, UpdateInfo& info,
                    std::mutex& infoMutex, int timeoutSeconds, std::stop_token stop) {
    std::string text;
    const uint32_t status = DownloadText(address, text, timeoutSeconds, stop);
    if (status == kNoResponse) {
        return 0;
    }
    const std::optional<UpdateEntry> entry = FindProductEntry(text, product);
    if (!entry) {
        if (status == 0) {
            qCWarning(lcUpdate) << "the update document is no XML or has no entry for"
                                << Loggable(std::string(product));
        }
        return 0;
    }
    std::lock_guard lock(infoMutex);
    ApplyUpdateEntry(*entry, info);
    return 1;
}

unsigned UpdateCheckThread(QObject* window, const UpdateCheckRequest& request,
                           std::stop_token stop) {
    if (!window) {
        return 0;
    }
    qCInfo(lcUpdate) << "update check started" << (request.report ? "by the user" : "at start-up")
                     << "at" << LoggableAddress(request.address);
    const int found = FetchUpdateInfo(request.address, kUpdateProductName, g_updateInfo,
                                      g_updateMutex, request.timeoutSeconds, stop);
    if (stop.stop_requested()) {
        qCInfo(lcUpdate) << "update check stopped";
        return 0;
    }

    unsigned result = kUpdateFailed;
    if (found) {
        std::string version;
        std::string help;
        {
            std::lock_guard lock(g_updateMutex);
            version = g_updateInfo.version;
            help = g_updateInfo.help;
            if (IsWebAddress(help)) {
                g_strHelpUrl = help;
            }
        }
        if (!help.empty() && !IsWebAddress(help)) {
            qCWarning(lcUpdate) << "the help page in the update document is not an http or https"
                                   " address; the help page stays as it was";
        }
        if (version != kProgramVersion) {
            qCInfo(lcUpdate) << "update check: version" << Loggable(version) << "is available";
            result = kUpdateNewer;
        } else {
            qCInfo(lcUpdate) << "update check: this version is current";
            result = kUpdateCurrent;
        }
    } else {
        qCWarning(lcUpdate) << "update check failed";
    }

    if (request.concluded) {
        request.concluded->store(true);
        request.concluded->notify_all();
    }
    // A check at start-up stays silent unless there is something new to tell.
    if (result == kUpdateNewer || request.report) {
        platform::SendWindowMessage(window, WM_UPDATE_RESULT, result,
                                    request.report ? kUpdateAskedByUser : 0, stop);
    }
    return 0;
}
