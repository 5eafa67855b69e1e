#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/DesktopOpen.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/StatusBar.h"
#include "platform/TrayAvailability.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/MessagePump.h"
#include "shell/Settings.h"
#include "shell/WebAddress.h"
#include "shell/WebPage.h"
#include "ui/AboutDlg.h"
#include "ui/OptionsDlg.h"
#include "ui/ToolBarDlg.h"
#include "ui/UiLog.h"
#include "ui/WardenDlg.h"

namespace {

std::string HelpUrl() {
    std::lock_guard lock(g_updateMutex);
    return g_strHelpUrl;
}

void OpenHelpPage() {
    const std::string url = HelpUrl();
    if (IsWebAddress(url)) {
        OpenWebPage(url, kSwShowNormal);
    }
}

}  // namespace

intptr_t CWardenDlg::OnWindowMessage(const platform::WindowMessage& msg) {
    // Once shut down, only the capture thread's last report still matters.
    if (m_bShutDown && msg.id != WM_CAPTURE_ENDED) {
        return 0;
    }
    switch (msg.id) {
        case WM_START_MONITOR:
            return OnStartMonitor(msg.wParam, msg.lParam);
        case WM_CAPTURE_ENDED:
            return OnCaptureEnded(msg.wParam, msg.lParam);
        case WM_UPDATE_RESULT:
            return OnUpdateResult(msg.wParam, msg.lParam);
        case WM_TRAY_NOTIFY:
            return OnTrayNotify(msg.wParam, msg.lParam);
        case WM_STORAGE_NOTICE:
            return OnStorageNotice(msg.wParam, msg.lParam);
        case WM_SETTINGS_NOTICE:
            return OnSettingsNotice(msg.wParam, msg.lParam);
        default:
            return 0;
    }
}

void CWardenDlg::OnCommand(int id) {
    if (m_bShutDown) {
        return;
    }
    switch (id) {
        case ID_START_MONITOR:
            platform::PostWindowMessage(g_pMainDlg, WM_START_MONITOR);
            break;
        case ID_STOP_MONITOR:
            g_nCaptureCommand.store(kCaptureStop);
            break;
        case ID_TAKE_PHOTO:
            platform::PlaySoundSync(g_strAppDir + "TakePhoto.wav");
            g_nCaptureCommand.store(kCapturePhoto);
            break;
        case ID_OPEN_FOLDER:
            OpenWebPage(m_strSavePath, kSwShowNormal);
            break;
        case ID_TOPMOST: {
            const bool on = ReadIniInt(g_settings.m_strIniPath, "main", "topmost", 0) == 0;
            SetTopmost(on);
            WriteIniInt(g_settings.m_strIniPath, "main", "topmost", on ? 1 : 0);
            g_settings.m_nTopmost = on ? 1 : 0;
            break;
        }
        case ID_OPTIONS:
            OnOptions();
            break;
        case ID_VIEW_README:
            OpenWebPage(g_strAppDir + "readme.html", kSwShowNormal);
            break;
        case ID_VISIT_BLOG:
        case ID_FEEDBACK:
            OpenHelpPage();
            break;
        case ID_APP_ABOUT: {
            CAboutDlg about(this);
            about.DoModal();
            break;
        }
        case ID_APP_EXIT:
            OnCancel();
            break;
        case ID_MINIMIZE_TO_TRAY:
            MinimizeToTray();
            break;
        default:
            break;
    }
}

void CWardenDlg::OnSysCommand(int id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX && !m_bShutDown) {
        CAboutDlg about(this);
        about.DoModal();
    }
}

void CWardenDlg::UpdateMenuItems() {
    if (QAction* start = MenuItem(ID_START_MONITOR)) {
        start->setEnabled(m_toolBar && m_toolBar->IsButtonEnabled(1000));
    }
    if (QAction* topmost = MenuItem(ID_TOPMOST)) {
        const bool on = ReadIniInt(g_settings.m_strIniPath, "main", "topmost", 0) != 0;
        topmost->setText(QString::fromUtf8(on ? kTopmostOff : kTopmostOn));
    }
}

void CWardenDlg::MinimizeToTray() {
    if (platform::IsTrayAvailable()) {
        m_bStayHidden = 1;
        hide();
    } else {
        // Without a tray a hidden window could never come back.
        showMinimized();
    }
}

intptr_t CWardenDlg::OnTrayNotify(uintptr_t, intptr_t lParam) {
    if (lParam == WM_LBUTTONDBLCLK) {
        m_bStayHidden = 0;
        show();
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        raise();
        activateWindow();
    }
    return 0;
}

// A pane of its own: the monitoring texts would hide it at once in pane 0.
intptr_t CWardenDlg::OnSettingsNotice(uintptr_t, intptr_t) {
    m_statusBar->SetText(2, QString::fromUtf8(kStatusSettingsUnwritable));
    m_statusBar->SetToolTip(2, QStringLiteral("设置文件无法写入，更改不会保存：") +
                                   QString::fromStdString(g_settings.m_strIniPath));
    return 0;
}

void CWardenDlg::WinHelp() {
    platform::OpenWithDesktop(g_strAppDir + "help.html");
}

void CWardenDlg::OnOptions() {
    COptionsDlg dlg(this);
    dlg.DoModal();
}

void CWardenDlg::OnOK() {
    ShutDown();
    EndModalLoop(QDialog::Accepted);
}

void CWardenDlg::OnCancel() {
    ShutDown();
    EndModalLoop(QDialog::Rejected);
}

void CWardenDlg::ShutDown() {
    if (m_bShutDown) {
        return;
    }
    m_bShutDown = true;
    qCInfo(lcUi) << "shutting down";
    // Nothing is asked of the user any more, and nothing left open can hold up the end.
    platform::CancelWorkerMessageBoxes(true);
    CloseOpenDialogsAndMenus();

    const QRect outer = OuterRect();
    const std::string& ini = g_settings.m_strIniPath;
    WriteIniInt(ini, "window", "left", outer.left());
    WriteIniInt(ini, "window", "top", outer.top());
    WriteIniInt(ini, "window", "right", outer.left() + outer.width());
    WriteIniInt(ini, "window", "bottom", outer.top() + outer.height());

    // The capture thread's last act is a blocking send to this window, so keep dispatching.
    if (m_pCaptureThread && m_bCaptureStopped.load() == 0) {
        for (;;) {
            if (!m_pCaptureThread->IsRunning()) {
                break;
            }
            g_nCaptureCommand.store(kCaptureStop);
            PumpMessagesFor(100);
            if (m_bCaptureStopped.load() == 1) {
                break;
            }
        }
    }

    if (m_tray) {
        m_tray->hide();
    }
}
