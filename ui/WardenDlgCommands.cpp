#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/DesktopOpen.h"
#include "platform/MessageBox.h"
#include "platform/StatusBar.h"
#include "platform/TrayAvailability.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/MessagePump.h"
#include "shell/Settings.h"
#include "shell/WebAddress.h"
#include "shell/WebPage.h"
#include "ui/AboutDlg.h"
#include "ui/EventNotices.h"
#include "ui/HelpCommands.h"
#include "ui/OptionsDlg.h"
#include "ui/RecordingsDlg.h"
#include "ui/ToolBarDlg.h"
#include "ui/UiLog.h"
#include "ui/WardenDlg.h"

namespace {

// However the threads fare, the program ends within this.
constexpr auto kShutdownLimit = std::chrono::seconds(5);

// One recordings window at a time, a window of its own that goes with the main window.
CRecordingsDlg* ShowRecordings(CWardenDlg& main) {
    auto* window = main.findChild<CRecordingsDlg*>();
    if (window == nullptr) {
        window = new CRecordingsDlg(main.m_db, main.RecordDbPath(), &main);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // What the window changes, the cameras' event notices follow at once.
        if (EventNotices* notices = main.Notices()) {
            QObject::connect(window, &CRecordingsDlg::eventShareChanged, notices,
                             [notices](double) { notices->Refresh(); });
            QObject::connect(window, &CRecordingsDlg::notifyCameraChanged, notices,
                             [notices](int, bool) { notices->Refresh(); });
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace

void CWardenDlg::ShowRecordingsAt(int64_t videoId, double second) {
    if (m_bShutDown) {
        return;
    }
    if (isHidden()) {
        ShowFromTray();
    }
    CRecordingsDlg* window = ShowRecordings(*this);
    if (!window->ShowMoment(videoId, second)) {
        qCWarning(lcUi) << "the recordings library is busy; the event's recording" << videoId
                        << "is not shown";
    }
}

intptr_t CWardenDlg::OnWindowMessage(const platform::WindowMessage& msg) {
    // Once shut down, only the capture thread's last report still matters.
    if (m_bShutDown && msg.id != WM_CAPTURE_ENDED) {
        return 0;
    }
    switch (msg.id) {
        case WM_START_MONITOR: {
            const intptr_t result = OnStartMonitor(msg.wParam, msg.lParam);
            ShowSaveFolder();  // a start takes up the folder the options chose
            return result;
        }
        case WM_CAPTURE_ENDED: {
            const intptr_t result = OnCaptureEnded(msg.wParam, msg.lParam);
            ShowSaveFolder();
            return result;
        }
        case WM_UPDATE_RESULT:
            return OnUpdateResult(msg.wParam, msg.lParam);
        case WM_TRAY_NOTIFY:
            return OnTrayNotify(msg.wParam, msg.lParam);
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
            StopMonitoring("the menu");
            break;
        case ID_TAKE_PHOTO:
            TakePhotos();
            break;
        case ID_OPEN_FOLDER:
            OpenWebPage(m_strSavePath, kSwShowNormal);
            break;
        case ID_TOPMOST: {
            const bool on = g_settings.m_nTopmost == 0;
            SetTopmost(on);
            g_settings.Change(SettingsChange().Set("main", "topmost", on ? 1 : 0));
            break;
        }
        case ID_RECORDINGS:
            ShowRecordings(*this);
            break;
        case ID_OPTIONS:
            OnOptions();
            break;
        case ID_VIEW_README:
            // Without a help site the whole help document answers, as F1 does.
            if (HelpSiteConfigured()) {
                OpenWebPage(g_strAppDir + "readme.html", kSwShowNormal);
            } else {
                platform::OpenWithDesktop(LocalHelpDocument());
            }
            break;
        case ID_VISIT_BLOG:
        case ID_FEEDBACK:
            OpenHelpSite();
            break;
        case ID_APP_ABOUT: {
            CAboutDlg about(this);
            about.DoModal();
            break;
        }
        case ID_APP_EXIT:
            if (ConfirmQuit("the exit command")) {
                OnCancel();
            }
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
        const bool on = g_settings.m_nTopmost != 0;
        topmost->setText(QString::fromUtf8(on ? kTopmostOff : kTopmostOn));
    }
    // A help page from the update document may have come since the menu was last open.
    const bool site = HelpSiteConfigured();
    for (const int id : {ID_VISIT_BLOG, ID_FEEDBACK}) {
        if (QAction* item = MenuItem(id)) {
            item->setEnabled(site);
            item->setToolTip(site ? QString() : QString::fromUtf8(kNoHelpSiteTip));
        }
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

// A pane of its own: the monitoring texts would hide it at once in pane 0.
void CWardenDlg::OnSettingsNotice() {
    if (m_bShutDown) {
        return;
    }
    m_statusBar->SetText(2, QString::fromUtf8(kStatusSettingsUnwritable));
    m_statusBar->SetToolTip(2, QStringLiteral("设置文件无法写入，更改不会保存：") +
                                   QString::fromStdString(g_settings.m_strIniPath));
}

void CWardenDlg::WinHelp() {
    platform::OpenWithDesktop(LocalHelpDocument());
}

void CWardenDlg::OnOptions() {
    const std::string before = g_settings.m_strSavePath;
    COptionsDlg dlg(this);
    const bool saved = dlg.DoModal() == platform::kIdOk;
    if (saved && !m_bShutDown) {
        emit optionsSaved();
    }
    if (g_settings.m_strSavePath != before) {
        m_bSaveFolderChosen = true;
    }
    if (!m_bShutDown) {
        ShowSaveFolder();
    }
}

void CWardenDlg::StopMonitoring(const char* source) {
    m_run->Stop(source);
}

bool CWardenDlg::ConfirmQuit(const char* how) {
    if (IsMonitoring()) {
        const int answer = platform::ShowMessageBox(
            this, kQuitWhileRecording, {}, platform::kMbOkCancel | platform::kMbIconQuestion);
        if (answer != platform::kIdOk) {
            qCInfo(lcUi) << "quit from" << how << "cancelled; monitoring goes on";
            return false;
        }
    }
    qCInfo(lcUi) << "quit from" << how;
    return true;
}

void CWardenDlg::closeEvent(QCloseEvent* e) {
    // The close box asks like the exit command; the shutdown's own close goes through.
    if (!m_bShutDown && !ConfirmQuit("the close box")) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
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
    m_run->Close();
    if (IsMonitoring()) {
        qCInfo(lcUi) << "shutting down; monitoring stops";
    } else {
        qCInfo(lcUi) << "shutting down";
    }
    // Nothing is asked of the user any more, and nothing left open can hold up the end.
    platform::CancelWorkerMessageBoxes(true);
    CloseOpenDialogsAndMenus();

    const QRect outer = OuterRect();
    // Written behind the shutdown, in one replacement; the program's end waits for it.
    g_settings.Change(SettingsChange()
                          .Set("window", "left", outer.left())
                          .Set("window", "top", outer.top())
                          .Set("window", "right", outer.left() + outer.width())
                          .Set("window", "bottom", outer.top() + outer.height()));

    // The capture thread's last act is a blocking send to this window, so keep dispatching;
    // but whatever the threads do, the program ends in time. The steady clock of the C++
    // library, not the program's own clocks, which tests replace.
    const auto deadline = std::chrono::steady_clock::now() + kShutdownLimit;
    const auto waitFor = [&](const std::function<bool()>& done) {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            if (PumpMessagesFor(static_cast<int>(std::min<int64_t>(left.count(), 100))) == 0) {
                // The application is quitting: the pump returns at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    };
    if (!m_run->CaptureDone()) {
        g_nCaptureCommand.store(kCaptureStop);
        waitFor([this] { return m_run->CaptureDone(); });
    }
    // The other workers are asked to stop, as the window's going would; the capture thread
    // was asked through the command word, and answers with its last message.
    m_run->StopWorkers();
    if (m_deleteThread) {
        m_deleteThread->RequestStop();
    }
    // Workers that would be joined when the window goes.
    const auto workers = [this] {
        std::vector<platform::WorkerThread*> all = m_run->Workers();
        if (m_deleteThread) {
            all.push_back(m_deleteThread.get());
        }
        return all;
    };
    waitFor([&] {
        const auto all = workers();
        return std::none_of(all.begin(), all.end(),
                            [](const auto* w) { return w && w->IsRunning(); });
    });
    for (platform::WorkerThread* worker : workers()) {
        if (worker != nullptr && worker->IsRunning()) {
            worker->Abandon();
            m_bLeftThreadsBehind = true;
        }
    }
    if (m_bLeftThreadsBehind) {
        qCWarning(lcUi) << "shutdown: a thread did not end within"
                        << std::chrono::duration_cast<std::chrono::seconds>(kShutdownLimit).count()
                        << "s and is left behind; the recordings are on the disk as far as "
                           "they were written";
    }

    if (m_tray) {
        m_tray->hide();
    }
}
