#include <mutex>

#include "platform/MessageBox.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "shell/WebAddress.h"
#include "shell/WebPage.h"
#include "ui/UiLog.h"
#include "ui/WardenDlg.h"
#include "update/UpdateAddresses.h"

intptr_t CWardenDlg::OnUpdateResult(uintptr_t wParam, intptr_t lParam) {
    // A result that arrives while the window closes is of no use to anyone.
    if (m_bShutDown) {
        return 0;
    }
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
    } else if (wParam == kUpdateFailed && lParam == kUpdateAskedByUser) {
        platform::ShowMessageBox(this, kUpdateFailedText, {}, platform::kMbIconWarning);
    }
    return 0;
}

void CWardenDlg::StartUpdateCheck(bool bReport) {
    // Read at every check, so a changed mirror takes effect without a restart.
    const std::string address = UpdateDocumentAddress(g_settings.m_strIniPath);
    if (IsPlaceholderAddress(address)) {
        // A host that never resolves: no network fault to blame, only a missing setting.
        qCInfo(lcUi) << "no update address is configured; update check skipped";
        if (bReport) {
            platform::ShowMessageBox(this, kNoUpdateAddressText, {}, platform::kMbIconInformation);
        }
        return;
    }
    m_updateChecks.Start(this, bReport, address);
}
