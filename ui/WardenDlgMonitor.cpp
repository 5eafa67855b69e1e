#include <sys/stat.h>

#include "monitor/CameraSession.h"
#include "monitor/Grid.h"
#include "monitor/MonitorLog.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/StatusBar.h"
#include "shell/CommandLine.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "ui/EventNotices.h"
#include "ui/PreviewCell.h"
#include "ui/PreviewDlg.h"
#include "ui/SelectDevDlg.h"
#include "ui/ToolBarDlg.h"
#include "ui/WardenDlg.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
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
    return m_run->IsMonitoring();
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
    m_strSavePath = g_settings.UsableSaveFolder();

    const platform::WallTime start = platform::WallClockNow();
    const int n = static_cast<int>(selected.size());
    if (n < 1 || IsMonitoring()) {
        return 0;
    }

    GridShape grid{g_settings.m_nRows, g_settings.m_nCols};
    if (!GridHolds(grid, n)) {
        grid = ChooseGrid(n);
        g_settings.Change(
            SettingsChange().Set("main", "row", grid.rows).Set("main", "col", grid.cols));
    }
    g_nGridRows.store(grid.rows);
    g_nGridCols.store(grid.cols);
    m_statusBar->SetText(
        1, QString::asprintf("视频设备：%d个 排列布局：%d行%d列", n, grid.rows, grid.cols));

    int cellWidth = 0;
    int cellHeight = 0;
    CellSizeFor(m_preview->width(), m_preview->height(), grid, cellWidth, cellHeight);
    g_nCellWidth.store(cellWidth);
    g_nCellHeight.store(cellHeight);

    RunSetup setup;
    DestroyCells();
    for (int i = 0; i < n; ++i) {
        const SelectedCamera& camera = selected[i];
        const platform::Rect r = CellRect(i, grid, cellWidth, cellHeight);
        // A list chosen from the settings has no names; the cell still says which camera it is.
        auto* cell = new CPreviewCell(
            QString::fromStdString(ShownName(camera.strName, camera.nDevice)), m_preview);
        cell->setGeometry(r.left, r.top, r.Width(), r.Height());
        cell->show();
        g_pCellWnds.emplace_back(cell);
        setup.cells.push_back(cell);
    }
    setup.cameras = selected;
    setup.saveFolder = m_strSavePath;
    setup.recordDbPath = RecordDbPath();
    setup.fps = RecordingFps(g_settings.m_nFps);
    setup.faceCascadePath = g_strAppDir + "faceS_20_20.xml";
    setup.start = start;
    if (m_notices != nullptr) {
        m_notices->Refresh();
        setup.events = m_notices->Events();
    }
    m_toolBar->EnableButton(1000, false);
    m_statusBar->SetText(0, QString::fromUtf8(kStatusRunning));
    if (!m_run->Start(std::move(setup))) {
        DestroyCells();
        m_toolBar->EnableButton(1000, true);
        m_statusBar->SetText(0, QString::fromUtf8(kStatusStopped));
    }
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
    // The run lets go of the cells before they go.
    const bool next = m_run->Finish();
    DestroyCells();
    m_statusBar->SetText(0, QString::fromUtf8(kStatusStopped));
    m_toolBar->EnableButton(1000, true);
    if (next && !m_bShutDown) {
        RestartMonitoring();
    }
    return 0;
}

void CWardenDlg::OnStorageNotice(StorageNotice notice) {
    if (m_bShutDown) {
        return;
    }
    if (notice == StorageNotice::kDatabaseSetAside) {
        // A pane of its own, as the settings notice: the monitoring texts would hide it.
        const QString aside = QString::fromStdString(m_db.SetAsideName());
        m_statusBar->SetText(2, QString::fromUtf8(kStatusDatabaseRebuilt));
        m_statusBar->SetToolTip(
            2, QStringLiteral(
                   "录像数据库已损坏，已移到 %1 保留；新的数据库重新列出了保存文件夹中的录像。")
                   .arg(aside));
        return;
    }
    if (!IsMonitoring()) {
        return;
    }
    if (notice == StorageNotice::kCannotRecord) {
        m_statusBar->SetText(0, QString::fromUtf8(kStatusCannotRecord));
        m_statusBar->SetToolTip(0, QStringLiteral("保存文件夹无法写入录像，画面仍在监控：") +
                                       QString::fromStdString(m_strSavePath));
    } else if (notice == StorageNotice::kRecordingResumed) {
        const std::shared_ptr<MonitorControl> control = m_run->Control();
        if (control && control->StoppedRecordings() == 0) {
            m_statusBar->SetText(0, QString::fromUtf8(kStatusRunning));
            m_statusBar->SetToolTip(0, QString());
        }
    } else if (notice == StorageNotice::kDiskFull) {
        m_statusBar->SetText(0, QString::fromUtf8(kStatusDiskFull));
        m_statusBar->SetToolTip(
            0, QStringLiteral("磁盘空间不足，只剩正在录制的录像，没有可删除的旧录像。"));
    }
}

void CWardenDlg::OnTimer(int nIDEvent) {
    if (m_bShutDown) {
        return;  // nothing new starts while the program ends
    }
    m_run->OnTimer(nIDEvent);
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
