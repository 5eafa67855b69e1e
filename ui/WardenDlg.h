#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/MonitorRun.h"
#include "platform/Clock.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "ui/ChildLayout.h"
#include "ui/WardenMenu.h"
#include "update/UpdateCheckWorkers.h"

class CPreviewDlg;
class EventNotices;
class CToolBarDlg;
class QCloseEvent;
class QEventLoop;
class QMenu;
class QSystemTrayIcon;
class QTimer;
struct SelectedCamera;
namespace platform {
class StatusBar;
class TerminationSignalWatcher;
}  // namespace platform

// The main window: menu, toolbar panel, preview host, status bar and tray icon. It starts and
// stops the monitoring run and shows it, hearing from it through the run's signals; workers reach
// it through its numbered messages; closing it ends the program.
class CWardenDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CWardenDlg(const std::vector<std::string>& args, QWidget* parent = nullptr);
    ~CWardenDlg() override;

    // Initialises the window and runs it modally; returns when it has been closed.
    int DoModal();
    // Runs the window until the shutdown sequence ends it. Hiding the window (to the tray) or
    // re-creating it does not end the run; nothing but OnOK and OnCancel does.
    int exec() override;
    // Builds the window's content; run once, before the window first shows.
    bool OnInitDialog();

    intptr_t OnWindowMessage(const platform::WindowMessage& msg);

    // Monitoring: start message, end of capture, timer 1, cell layout.
    intptr_t OnStartMonitor(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCaptureEnded(uintptr_t wParam, intptr_t lParam);
    // Builds the cells for the cameras and starts the run over them.
    int StartMonitoring(const std::vector<SelectedCamera>& selected);
    // The next segment: every camera present at its configured size.
    void RestartMonitoring();
    // A start asked for from elsewhere (the web page): the cameras the settings name, without
    // the selection dialog nobody may be there to answer. False while monitoring runs, while
    // the cameras are being chosen, or once the window shuts down.
    bool StartMonitoringUnattended(const char* source);
    // Whether StartMonitoringUnattended would start now.
    bool CanStartUnattended() const { return !IsMonitoring() && !m_bSelecting && !m_bShutDown; }
    // The monitoring run: its state, its cameras, its requests.
    MonitorRun& Run() const { return *m_run; }
    // Timer 1 (the minute tick) and the segment's end (kTimerSegment), kept by the run.
    void OnTimer(int nIDEvent);
    void LayoutCells();
    // Opens the recordings database for one piece of work; it closes when the result goes.
    RecordStore::Session OpenRecordDb();
    // Where the recordings database lives.
    std::string RecordDbPath() const;
    // True from monitoring start until the capture thread has reported its end.
    bool IsMonitoring() const;
    // Where the capture threads get their cameras; the real ones when empty.
    void SetCameraFactory(CameraFactory factory) { m_run->SetCameraFactory(std::move(factory)); }

    // Menu and window-menu commands.
    void OnCommand(int id);
    void OnSysCommand(int id);
    intptr_t OnUpdateResult(uintptr_t wParam, intptr_t lParam);
    intptr_t OnTrayNotify(uintptr_t wParam, intptr_t lParam);
    // The run cannot keep its recordings as it should (or goes on again).
    void OnStorageNotice(StorageNotice notice);
    // A photo request has been served: says for a few seconds how many photos were saved.
    void OnPhotosSaved(int count);
    // The shutter sound, then photos of every camera; says so when nothing is monitored, as no
    // photo will come.
    void TakePhotos();
    // Asks the capture loop to stop; `source` names the command, for the log.
    void StopMonitoring(const char* source);
    // The settings file refused a change.
    void OnSettingsNotice();
    // Status pane 2 for the web page (unless it tells that settings cannot be saved), and a
    // message over the bar for a few seconds when `message` is not empty.
    void ShowRemoteViewing(const QString& text, const QString& tip, const QString& message);
    // True while the window is shutting down or gone.
    bool IsShuttingDown() const { return m_bShutDown; }
    // F1.
    void WinHelp();
    // The options dialog (menu and toolbar).
    void OnOptions();
    // Starts an update check on a worker; a check the user asked for reports its outcome.
    void StartUpdateCheck(bool bReport);

    // OK and Cancel both run the shutdown sequence, then end the modal run.
    void OnOK();
    void OnCancel();
    // The shutdown gave up waiting for a thread that would not end: the program must end
    // without tearing down what that thread may still use.
    bool LeftThreadsBehind() const { return m_bLeftThreadsBehind; }

    // The parts of the window, for the monitoring engine and for tests.
    platform::StatusBar* StatusBar() const { return m_statusBar; }
    CToolBarDlg* ToolBar() const { return m_toolBar; }
    CPreviewDlg* Preview() const { return m_preview; }
    QMenuBar* MenuBar() const { return m_menu.bar; }
    QAction* MenuItem(int id) const;
    QSystemTrayIcon* TrayIcon() const { return m_tray; }
    // Desktop notices of events as the cameras find them; none before the window is set up.
    EventNotices* Notices() const { return m_notices; }
    // The tray icon's menu, by command id (0 shows the window).
    QAction* TrayItem(int id) const;
    bool IsTimerActive(int nIDEvent) const { return m_run->IsTimerActive(nIDEvent); }

    RecordStore m_db;
    int m_bAutoStart = 0;
    int m_bStayHidden = 0;
    std::string m_strSavePath;
    QIcon m_hIcon;
    // The update checks this window started; stopped and joined when it goes.
    UpdateCheckWorkers m_updateChecks;

    void setVisible(bool visible) override;
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

  signals:
    // The options dialog stored new settings.
    void optionsSaved();

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void Layout();
    void PlaceRememberedWindow();
    void CheckSaveFolder();
    void AddTrayIcon();
    void UpdateTrayMenu();
    void ShowFromTray();
    // While monitoring, asks whether to quit all the same; true to go on with the quit.
    bool ConfirmQuit(const char* how);
    // Status pane 3: the folder the next recordings go to.
    void ShowSaveFolder();
    void SetMinimumClientSize();
    void ShutDown();
    // Opens the recordings window (one at a time) at a recording `second` seconds in.
    void ShowRecordingsAt(int64_t videoId, double second);
    void EndModalLoop(int result);
    void CloseOpenDialogsAndMenus();
    void FitFrameToScreen();
    QRect OuterRect() const;
    void SetTopmost(bool topmost);
    void UpdateMenuItems();
    void MinimizeToTray();
    void DockStatusBar();
    int ClientTop() const;

    WardenMenu m_menu;
    CChildLayout m_layout;
    platform::StatusBar* m_statusBar = nullptr;
    CToolBarDlg* m_toolBar = nullptr;
    CPreviewDlg* m_preview = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    EventNotices* m_notices = nullptr;

    // The monitoring run; after the database it uses, so it goes first.
    std::unique_ptr<MonitorRun> m_run;
    std::map<int, QAction*> m_trayItems;  // by command id
    platform::TerminationSignalWatcher* m_signals = nullptr;
    std::unique_ptr<platform::WorkerThread> m_deleteThread;
    bool m_bSelecting = false;
    bool m_bInitialised = false;
    bool m_bShutDown = false;
    bool m_bLeftThreadsBehind = false;
    QEventLoop* m_loop = nullptr;  // the running exec(), if any
    // The outer size to reach once the desktop has framed the window; empty once reached.
    QSize m_pendingOuter;
    bool m_bFrameFitted = false;
    // The options chose a save folder that the next monitoring start takes up.
    bool m_bSaveFolderChosen = false;
};
