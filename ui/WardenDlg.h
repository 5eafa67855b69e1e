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

#include "monitor/CaptureThread.h"
#include "platform/Clock.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "ui/ChildLayout.h"
#include "ui/PhotoShutter.h"
#include "ui/WardenMenu.h"
#include "update/UpdateCheckWorkers.h"

class CPreviewDlg;
class EventNotices;
class MonitorControl;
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

// The main window: menu, toolbar panel, preview host, status bar and tray icon. Workers reach it
// through its numbered messages; closing it ends the program.
class CWardenDlg : public QDialog, public platform::MessageTarget {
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

    intptr_t OnWindowMessage(const platform::WindowMessage& msg) override;

    // Monitoring: start message, end of capture, timer 1, cell layout.
    intptr_t OnStartMonitor(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCaptureEnded(uintptr_t wParam, intptr_t lParam);
    // Builds the session table and the cells for the cameras and starts the capture thread.
    int StartMonitoring(const std::vector<SelectedCamera>& selected);
    // The next segment: every camera present at its configured size.
    void RestartMonitoring();
    // A start asked for from elsewhere (the web page): the cameras the settings name, without
    // the selection dialog nobody may be there to answer. False while monitoring runs, while
    // the cameras are being chosen, or once the window shuts down.
    bool StartMonitoringUnattended(const char* source);
    // Whether StartMonitoringUnattended would start now.
    bool CanStartUnattended() const { return !IsMonitoring() && !m_bSelecting && !m_bShutDown; }
    // The running monitoring's shared state; none while idle.
    std::shared_ptr<MonitorControl> Control() const { return m_control; }
    // A segment end while monitoring: every camera goes on in a new file of a new segment,
    // which begins where the last one was due to end.
    void RotateSegment();
    // Timer 1 (the minute tick) and the segment's end (kTimerSegment).
    void OnTimer(int nIDEvent);
    void LayoutCells();
    // Opens the recordings database for one piece of work; it closes when the result goes.
    RecordStore::Session OpenRecordDb();
    // Where the recordings database lives.
    std::string RecordDbPath() const;
    // True from monitoring start until the capture thread has reported its end.
    bool IsMonitoring() const;
    // Where the capture threads get their cameras; the real ones when empty.
    void SetCameraFactory(CameraFactory factory) { m_cameraFactory = std::move(factory); }
    // Timer 1, armed or killed from any thread.
    void SetTimer(int nIDEvent, int milliseconds);
    void KillTimer(int nIDEvent);

    // Menu and window-menu commands.
    void OnCommand(int id);
    void OnSysCommand(int id);
    intptr_t OnUpdateResult(uintptr_t wParam, intptr_t lParam);
    intptr_t OnTrayNotify(uintptr_t wParam, intptr_t lParam);
    intptr_t OnStorageNotice(uintptr_t wParam, intptr_t lParam);
    // A photo request has been served: says for a few seconds how many photos were saved.
    intptr_t OnPhotosSaved(uintptr_t wParam, intptr_t lParam);
    // After a photo request: says so when nothing is monitored, as no photo will come.
    void NotePhotoRequest();
    // Asks the capture loop to stop; `source` names the command, for the log.
    void StopMonitoring(const char* source);
    intptr_t OnSettingsNotice(uintptr_t wParam, intptr_t lParam);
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
    bool IsTimerActive(int nIDEvent) const;

    RecordStore m_db;
    std::unique_ptr<platform::WorkerThread> m_pCaptureThread;
    std::atomic<int> m_bCaptureStopped{0};
    int m_bAutoStart = 0;
    int m_bStayHidden = 0;
    std::string m_strSavePath;
    std::atomic<uint32_t> m_dwStartTick{0};
    // When the current segment began by the wall clock, as its files are named: the last one's
    // start and length, so starts keep to the minute day after day.
    platform::WallTime m_segmentStart;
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
    // Arms the segment's end for its boundary; nothing when segments never end.
    void ArmSegmentTimer();
    // The segment has run its length: the next one begins (or the capture loop stops).
    void EndSegment();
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
    // The cameras of ended runs being closed.
    std::vector<std::shared_ptr<platform::WorkerThread>> m_releasing;
    PhotoShutter m_shutter;

    std::map<int, QAction*> m_trayItems;  // by command id
    QTimer* m_timer = nullptr;
    QTimer* m_segmentTimer = nullptr;  // the current segment's end
    platform::TerminationSignalWatcher* m_signals = nullptr;
    std::unique_ptr<platform::WorkerThread> m_deleteThread;
    // A capture thread that reported its end and is finishing its last message.
    std::unique_ptr<platform::WorkerThread> m_pEndedThread;
    std::unique_ptr<platform::WorkerThread> m_pReclaimThread;
    CameraFactory m_cameraFactory;
    // Shared with the running capture thread's cameras; none while idle.
    std::shared_ptr<MonitorControl> m_control;
    std::shared_ptr<std::atomic<int>> m_reclaimOutcome = std::make_shared<std::atomic<int>>(-1);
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
