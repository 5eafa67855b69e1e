#include "platform/StatusBar.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "ui/ToolBarDlg.h"
#include "ui/WardenDlg.h"

intptr_t CWardenDlg::OnStartMonitor(uintptr_t, intptr_t) {
    // Monitoring start arrives with the monitoring engine.
    return 0;
}

intptr_t CWardenDlg::OnCaptureEnded(uintptr_t, intptr_t) {
    update();
    KillTimer(kTimerReclaim);
    m_statusBar->SetText(0, QString::fromUtf8(kStatusStopped));
    m_toolBar->EnableButton(1000, true);
    m_bCaptureStopped.store(1);
    return 0;
}

void CWardenDlg::OnTimer(int) {
    // Timer 1 drives storage reclamation and segment ends, which arrive with the monitoring
    // engine.
}

void CWardenDlg::LayoutCells() {
    // Preview cells exist only while monitoring; the monitoring engine lays them out.
}
