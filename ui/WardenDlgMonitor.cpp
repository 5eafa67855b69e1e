#include <sys/stat.h>

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "monitor/CameraSession.h"
#include "monitor/Grid.h"
#include "monitor/MonitorControl.h"
#include "monitor/MonitorLog.h"
#include "monitor/Reclaim.h"
#include "monitor/RecordingNames.h"
#include "monitor/Segment.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/StatusBar.h"
#include "platform/TickCount.h"
#include "shell/CommandLine.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/RegistryHelpers.h"
#include "shell/Settings.h"
#include "ui/EventNotices.h"
#include "ui/PreviewCell.h"
#include "ui/PreviewDlg.h"
#include "ui/SelectDevDlg.h"
#include "ui/ToolBarDlg.h"
#include "ui/WardenDlg.h"

namespace {

constexpr int kFirstTickMs = 60000;
constexpr int kReclaimTickMs = 1000;
// The segment's end is looked at again at least this often, so a changed length or a clock
// that jumped is taken up.
constexpr uint32_t kSegmentCheckMs = 60000;
// A wall clock further than this from the segments' schedule was set (or the machine slept):
// the next segment begins when it ends instead of on the schedule.
constexpr auto kScheduleTolerance = std::chrono::seconds(60);

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Keeps the video codec's own status window off; it has no meaning here but the flag is kept.
void SwitchOffCodecStatusWindow() {
    uint32_t display = 1;
    const int status =
        RegReadDword(HKEY_CURRENT_USER, "Software\\GNU\\XviD", "display_status", display);
    if (status == kRegNotFound || display != 0) {
        RegWriteDword(HKEY_CURRENT_USER, "Software\\GNU\\XviD", "display_status", 0, 1);
    }
}

GridShape CurrentGrid() {
    return {g_nGridRows.load(), g_nGridCols.load()};
}

void DestroyCells() {
    for (QPointer<CPreviewCell>& cell : g_pCellWnds) {
        delete cell.data();
    }
    g_pCellWnds.clear();
}

}  // namespace

bool CWardenDlg::IsMonitoring() const {
    return m_pCaptureThread != nullptr && m_bCaptureStopped.load() == 0;
}

intptr_t CWardenDlg::OnStartMonitor(uintptr_t, intptr_t) {
    // A start that arrives while monitoring runs, or while the cameras are being chosen, would
    // build a second table over the running one.
    if (IsMonitoring() || m_bSelecting || m_bShutDown) {
        return 0;
    }
    m_bSelecting = true;
    CSelectDevDlg dialog(ProcessArguments(), this);
    bool chosen = true;
    if ((m_bAutoStart != 0 && g_settings.m_nAutoRecord != 0) || g_settings.m_nShowDevDlg == 0) {
        dialog.SelectFromSettings();
    } else {
        chosen = dialog.DoModal() == platform::kIdOk;
    }
    m_bSelecting = false;
    if (!chosen || m_bShutDown) {
        return 0;
    }
    return StartMonitoring(dialog.m_selected);
}

std::string CWardenDlg::RecordDbPath() const {
    return g_settings.m_locations.DataFolder(g_strAppDir) + kRecordDbName;
}

RecordStore::Session CWardenDlg::OpenRecordDb() {
    return m_db.Open(RecordDbPath());
}

int CWardenDlg::StartMonitoring(const std::vector<SelectedCamera>& selected) {
    SwitchOffCodecStatusWindow();

    m_strSavePath = g_settings.m_strSavePath;
    if (!Exists(m_strSavePath)) {
        m_strSavePath = GetDefaultSaveFolder();
        g_settings.m_strSavePath = m_strSavePath;
        WriteIniString(g_settings.m_strIniPath, "main", "savepath", m_strSavePath);
    }

    const platform::WallTime start = platform::WallClockNow();
    const int n = static_cast<int>(selected.size());
    if (n < 1) {
        return 0;
    }

    GridShape grid{g_settings.m_nRows, g_settings.m_nCols};
    if (!GridHolds(grid, n)) {
        grid = ChooseGrid(n);
        g_settings.m_nRows = grid.rows;
        g_settings.m_nCols = grid.cols;
        WriteIniInt(g_settings.m_strIniPath, "main", "row", grid.rows);
        WriteIniInt(g_settings.m_strIniPath, "main", "col", grid.cols);
    }
    g_nGridRows.store(grid.rows);
    g_nGridCols.store(grid.cols);
    m_statusBar->SetText(
        1, QString::asprintf("视频设备：%d个 排列布局：%d行%d列", n, grid.rows, grid.cols));

    // A damaged database is replaced by one that lists this folder's recordings again.
    m_db.SetSaveFolder(m_strSavePath);
    std::optional<RecordStore::Session> db(OpenRecordDb());

    const std::string dayFolder = DayFolderPath(m_strSavePath, start);
    if (!Exists(dayFolder) && ::mkdir(dayFolder.c_str(), 0755) != 0) {
        qCWarning(lcMonitor) << "cannot create the day folder" << dayFolder.c_str() << ":"
                             << std::strerror(errno);
    }

    int cellWidth = 0;
    int cellHeight = 0;
    CellSizeFor(m_preview->width(), m_preview->height(), grid, cellWidth, cellHeight);
    g_nCellWidth.store(cellWidth);
    g_nCellHeight.store(cellHeight);

    DestroyCells();
    g_sessions.clear();
    for (int i = 0; i < n; ++i) {
        const SelectedCamera& camera = selected[i];
        CameraSession session;
        session.m_nDevice = camera.nDevice;
        session.m_nWidth = camera.nWidth;
        session.m_nHeight = camera.nHeight;
        session.m_strName = camera.strName;
        const platform::Rect r = CellRect(i, grid, cellWidth, cellHeight);
        // A list chosen from the settings has no names; the cell still says which camera it is.
        auto* cell = new CPreviewCell(
            QString::fromStdString(ShownName(camera.strName, camera.nDevice)), m_preview);
        cell->setGeometry(r.left, r.top, r.Width(), r.Height());
        cell->show();
        g_pCellWnds.emplace_back(cell);
        session.m_hCellWnd = cell;
        session.m_strFile = RecordingFilePath(dayFolder, start, camera.nDevice);
        g_sessions.push_back(std::move(session));
    }

    m_bCaptureStopped.store(0);
    m_segmentStart = start;
    m_dwStartTick.store(platform::GetTickCount());
    m_toolBar->EnableButton(1000, false);
    m_statusBar->SetText(0, QString::fromUtf8(kStatusRunning));
    db.reset();
    SetTimer(kTimerReclaim, kFirstTickMs);

    CaptureContext context;
    context.window = this;
    context.startTick = &m_dwStartTick;
    context.savePath = m_strSavePath;
    context.iniPath = g_settings.m_strIniPath;
    context.recordDbPath = RecordDbPath();
    context.records = &m_db;
    context.fps = RecordingFps(g_settings.m_nFps);
    context.makeCamera = m_cameraFactory;
    context.releasing = m_releasing;
    context.faceCascadePath = g_strAppDir + "faceS_20_20.xml";
    m_control = std::make_shared<MonitorControl>(start, dayFolder);
    context.control = m_control;
    if (m_notices != nullptr) {
        m_notices->Refresh();
        context.events = m_notices->Events();
    }
    // The thread that ended the last segment may still be in its last message when the next
    // segment starts from that message's handler; it finishes as soon as the handler returns.
    if (m_pCaptureThread) {
        m_pEndedThread = std::move(m_pCaptureThread);
    }
    g_nCaptureCommand.store(kCaptureRun);
    qCInfo(lcMonitor) << "monitoring starts with" << n << "cameras in" << dayFolder.c_str();
    m_pCaptureThread = platform::StartWorkerThread(
        [context](std::stop_token stop) { return CaptureThreadProc(context, stop); });
    ArmSegmentTimer();
    return 0;
}

void CWardenDlg::RestartMonitoring() {
    CSelectDevDlg dialog(ProcessArguments(), this);
    dialog.SelectFromSettings();
    StartMonitoring(dialog.m_selected);
}

bool CWardenDlg::StartMonitoringUnattended(const char* source) {
    if (IsMonitoring() || m_bSelecting || m_bShutDown) {
        return false;
    }
    qCInfo(lcMonitor) << "monitoring started from" << source;
    RestartMonitoring();
    ShowSaveFolder();
    return true;
}

intptr_t CWardenDlg::OnCaptureEnded(uintptr_t, intptr_t) {
    repaint();
    m_preview->repaint();
    DestroyCells();
    // Closing a device may wait on its driver: done on a worker, which the next start awaits.
    std::erase_if(m_releasing, [](const auto& worker) { return !worker->IsRunning(); });
    m_releasing.push_back(ReleaseCamerasInBackground(g_sessions));
    g_sessions.clear();
    KillTimer(kTimerReclaim);
    m_segmentTimer->stop();
    m_control.reset();
    m_statusBar->SetText(0, QString::fromUtf8(kStatusStopped));
    m_toolBar->EnableButton(1000, true);
    m_bCaptureStopped.store(1);
    if (!m_bShutDown &&
        SegmentOver(platform::GetTickCount(), m_dwStartTick.load(), g_settings.m_nSegmentHours)) {
        qCInfo(lcMonitor) << "segment ended; the next one starts";
        RestartMonitoring();
    }
    return 0;
}

intptr_t CWardenDlg::OnStorageNotice(uintptr_t wParam, intptr_t) {
    if (wParam == kNoticeDatabaseSetAside) {
        // A pane of its own, as the settings notice: the monitoring texts would hide it.
        const QString aside = QString::fromStdString(m_db.SetAsideName());
        m_statusBar->SetText(2, QString::fromUtf8(kStatusDatabaseRebuilt));
        m_statusBar->SetToolTip(
            2, QStringLiteral(
                   "录像数据库已损坏，已移到 %1 保留；新的数据库重新列出了保存文件夹中的录像。")
                   .arg(aside));
        return 0;
    }
    if (m_bCaptureStopped.load() != 0) {
        return 0;
    }
    if (wParam == kNoticeCannotRecord) {
        m_statusBar->SetText(0, QString::fromUtf8(kStatusCannotRecord));
        m_statusBar->SetToolTip(0, QStringLiteral("保存文件夹无法写入录像，画面仍在监控：") +
                                       QString::fromStdString(m_strSavePath));
    } else if (wParam == kNoticeRecordingResumed) {
        if (m_control && m_control->StoppedRecordings() == 0) {
            m_statusBar->SetText(0, QString::fromUtf8(kStatusRunning));
            m_statusBar->SetToolTip(0, QString());
        }
    } else if (wParam == kNoticeDiskFull) {
        m_statusBar->SetText(0, QString::fromUtf8(kStatusDiskFull));
        m_statusBar->SetToolTip(
            0, QStringLiteral("磁盘空间不足，只剩正在录制的录像，没有可删除的旧录像。"));
    }
    return 0;
}

void CWardenDlg::OnTimer(int nIDEvent) {
    if (m_bShutDown) {
        return;  // nothing new starts while the program ends
    }
    if (nIDEvent == kTimerSegment) {
        if (SegmentLeftMs(platform::GetTickCount(), m_dwStartTick.load(),
                          g_settings.m_nSegmentHours) == 0u) {
            EndSegment();
        }
        ArmSegmentTimer();
        return;
    }
    if (nIDEvent != kTimerReclaim) {
        return;
    }
    // The disk is measured, and reclaimed, on a worker; one at a time: a tick that finds one
    // running starts none.
    if (!(m_pReclaimThread && m_pReclaimThread->IsRunning())) {
        ReclaimContext context;
        context.records = &m_db;
        context.recordDbPath = RecordDbPath();
        context.window = this;
        context.rearmTimer = [this] { SetTimer(kTimerReclaim, kReclaimTickMs); };
        context.lastOutcome = m_reclaimOutcome;
        context.saveFolder = m_strSavePath;
        if (IsMonitoring()) {
            context.control = m_control;
        }
        m_pReclaimThread = platform::StartWorkerThread(
            [context](std::stop_token) { return DiskTickThreadProc(context); });
    }
    // The segment's own timer ends it on time; this catches what it could not (a length
    // changed in the options while it waited).
    if (SegmentOver(platform::GetTickCount(), m_dwStartTick.load(), g_settings.m_nSegmentHours)) {
        EndSegment();
    }
    if (!m_segmentTimer->isActive()) {
        ArmSegmentTimer();
    }
}

void CWardenDlg::ArmSegmentTimer() {
    const std::optional<uint32_t> left =
        SegmentLeftMs(platform::GetTickCount(), m_dwStartTick.load(), g_settings.m_nSegmentHours);
    if (!left || !IsMonitoring()) {
        m_segmentTimer->stop();
        return;
    }
    m_segmentTimer->start(static_cast<int>(std::min(*left, kSegmentCheckMs)));
}

void CWardenDlg::EndSegment() {
    if (IsMonitoring() && m_control) {
        RotateSegment();
    } else {
        g_nCaptureCommand.store(kCaptureStop);
    }
}

void CWardenDlg::RotateSegment() {
    // The cameras and their cells stay; only the files change, without a gap. The new segment
    // begins where the last one was due to end, however late this runs, so a segment is as
    // long as it should be and its files keep their minute day after day.
    const std::optional<uint32_t> length = SegmentLengthMs(g_settings.m_nSegmentHours);
    platform::WallTime start = platform::WallClockNow();
    uint32_t startTick = platform::GetTickCount();
    if (length) {
        const platform::WallTime due = m_segmentStart + std::chrono::milliseconds(*length);
        if (std::chrono::abs(start - due) <= kScheduleTolerance) {
            start = due;
            startTick = m_dwStartTick.load() + *length;
        } else {
            qCInfo(lcMonitor)
                << "the clock is"
                << std::chrono::duration_cast<std::chrono::seconds>(start - due).count()
                << "s off the segments' schedule; the new segment starts now";
        }
    }
    m_segmentStart = start;
    m_dwStartTick.store(startTick);
    const std::string dayFolder = DayFolderPath(m_strSavePath, start);
    if (!Exists(dayFolder) && ::mkdir(dayFolder.c_str(), 0755) != 0) {
        qCWarning(lcMonitor) << "cannot create the day folder" << dayFolder.c_str() << ":"
                             << std::strerror(errno);
    }
    m_control->Rotate(start, dayFolder);
    qCInfo(lcMonitor) << "segment ended; recordings go on in new files in" << dayFolder.c_str();
    ArmSegmentTimer();
}

void CWardenDlg::LayoutCells() {
    if (g_pCellWnds.empty()) {
        return;
    }
    const GridShape grid = CurrentGrid();
    int cellWidth = 0;
    int cellHeight = 0;
    CellSizeFor(m_preview->width(), m_preview->height(), grid, cellWidth, cellHeight);
    g_nCellWidth.store(cellWidth);
    g_nCellHeight.store(cellHeight);
    for (size_t i = 0; i < g_pCellWnds.size() && i < g_sessions.size(); ++i) {
        if (CPreviewCell* cell = g_pCellWnds[i]) {
            const platform::Rect r = CellRect(static_cast<int>(i), grid, cellWidth, cellHeight);
            cell->setGeometry(r.left, r.top, r.Width(), r.Height());
            cell->repaint();
        }
    }
}
