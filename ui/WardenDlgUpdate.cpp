#include <mutex>

#include "platform/MessageBox.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/WebAddress.h"
#include "shell/WebPage.h"
#include "ui/WardenDlg.h"

intptr_t CWardenDlg::OnUpdateResult(uintptr_t wParam, intptr_t) {
    if (wParam == kUpdateCurrent) {
        platform::ShowMessageBox(this, kUpdateCurrentText, {}, platform::kMbIconInformation);
    } else if (wParam == kUpdateNewer) {
        platform::ShowMessageBox(this, kUpdateNewerText, {}, platform::kMbIconInformation);
        std::string url;
        {
            std::lock_guard lock(g_updateMutex);
            url = g_updateInfo.downloadUrl;
        }
        if (IsWebAddress(url)) {
            OpenWebPage(url, kSwShowNormal);
        }
    }
    return 0;
}

void CWardenDlg::StartUpdateCheck(bool) {
    // The update check arrives with its own worker.
}
