#include "monitor/MonitorRun.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

#include "monitor/CameraSession.h"
#include "monitor/CellCanvas.h"
#include "monitor/LiveEvents.h"
#include "monitor/MonitorLog.h"
#include "monitor/Reclaim.h"
#include "monitor/RecordingNames.h"
#include "monitor/Segment.h"
#include "platform/TickCount.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingsLibrary.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/RegistryHelpers.h"
#include "shell/Settings.h"

namespace {

constexpr int kFirstTickMs = 60000;
constexpr int kReclaimTickMs = 1000;
// The segment's end is looked at again at least this often, so a changed length or a clock
// that jumped is taken up.
constexpr uint32_t kSegmentCheckMs = 60000;
// A wall clock further than this from the segments' schedule was set (or the machine slept):
// the next segment begins when it ends instead of on the schedule.
constexpr auto kScheduleTolerance = std::chrono::seconds(60);

// Keeps the video codec's own status window off; it has no meaning here but the flag is kept.
void SwitchOffCodecStatusWindow() {
    uint32_t display = 1;
    const int status =
        RegReadDword(HKEY_CURRENT_USER, "Software\\GNU\\XviD", "display_status", display);
    if (status == kRegNotFound || display != 0) {
        RegWriteDword(HKEY_CURRENT_USER, "Software\\GNU\\XviD", "display_status", 0, 1);
    }
}

}  // namespace

MonitorRun::MonitorRun(RecordStore& records, QObject* parent)
    : RunNotices(parent), m_records(records) {
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, [this] { OnTimer(kTimerReclaim); });
    // A coarse timer may come 5 % late, three minutes in an hour.
    m_segmentTimer = new QTimer(this);
    m_segmentTimer->setSingleShot(true);
    m_segmentTimer->setTimerType(Qt::PreciseTimer);
    connect(m_segmentTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerSegment); });
    connect(this, &RunNotices::storageNotice, this,
            [this](StorageNotice notice) { NoteWarning(notice); });
    // Whichever thread finds the database damaged, whoever shows the run says so.
    m_records.SetOnSetAside(
        [this](const std::string&) { emit storageNotice(StorageNotice::kDatabaseSetAside); });
}

MonitorRun::~MonitorRun() {
    // The threads go first: they report to this object.
    m_pCaptureThread.reset();
    m_pEndedThread.reset();
    m_pReclaimThread.reset();
    m_records.SetOnSetAside(nullptr);
}

bool MonitorRun::IsMonitoring() const {
    return m_pCaptureThread != nullptr && m_bCaptureStopped.load() == 0;
}

bool MonitorRun::Start(RunSetup setup) {
    if (IsMonitoring() || m_closed) {
        return false;
    }
    SwitchOffCodecStatusWindow();
    const int n = static_cast<int>(setup.cameras.size());
    if (n < 1) {
        return false;
    }
    m_saveFolder = setup.saveFolder;
    m_recordDbPath = setup.recordDbPath;

    // A damaged database is replaced by one that lists this folder's recordings again. Opened
    // on the recordings library's worker: the capture thread's first open waits for it, the
    // window does not.
    m_records.SetSaveFolder(m_saveFolder);
    RecordingsLibrary(m_records, m_recordDbPath)
        .Run("opening the recordings database", [](RecordStore::Session&) {});

    const platform::WallTime start = setup.start;
    const std::string dayFolder = DayFolderPath(m_saveFolder, start);

    g_sessions.clear();
    setup.cells.resize(setup.cameras.size(), nullptr);
    m_cells = setup.cells;
    for (int i = 0; i < n; ++i) {
        const SelectedCamera& camera = setup.cameras[i];
        CameraSession session;
        session.m_nDevice = camera.nDevice;
        session.m_nWidth = camera.nWidth;
        session.m_nHeight = camera.nHeight;
        session.m_strName = camera.strName;
        session.m_hCellWnd = setup.cells[i];
        session.m_strFile = RecordingFilePath(dayFolder, start, camera.nDevice);
        g_sessions.push_back(std::move(session));
    }

    m_bCaptureStopped.store(0);
    m_warning.reset();
    m_segmentStart = start;
    m_dwStartTick.store(platform::GetTickCount());
    SetTimer(kTimerReclaim, kFirstTickMs);

    CaptureContext context;
    context.reportEnd = m_endReport;
    context.notices = this;
    context.startTick = &m_dwStartTick;
    context.savePath = m_saveFolder;
    context.recordDbPath = m_recordDbPath;
    context.records = &m_records;
    context.fps = setup.fps;
    context.makeCamera = m_cameraFactory;
    context.releasing = m_releasing;
    context.faceCascadePath = setup.faceCascadePath;
    context.events = setup.events;
    m_control = std::make_shared<MonitorControl>(start, dayFolder);
    context.control = m_control;
    // The thread that ended the last segment may still be in its last message when the next
    // segment starts from that message's handler; it finishes as soon as the handler returns.
    if (m_pCaptureThread) {
        m_pEndedThread = std::move(m_pCaptureThread);
    }
    m_shutter.NoteStart();
    g_nCaptureCommand.store(kCaptureRun);
    qCInfo(lcMonitor) << "monitoring starts with" << n << "cameras in" << dayFolder.c_str();
    m_pCaptureThread = platform::StartWorkerThread(
        [context](std::stop_token stop) { return CaptureThreadProc(context, stop); });
    ArmSegmentTimer();
    emit started(n);
    return true;
}

void MonitorRun::Stop(const char* source) {
    if (IsMonitoring()) {
        qCInfo(lcMonitor) << "monitoring stopped by the user from" << source;
    }
    g_nCaptureCommand.store(kCaptureStop);
}

bool MonitorRun::TakePhotos() {
    if (m_closed) {
        return false;
    }
    m_shutter.Request(m_shutterSound ? m_shutterSound() : std::string());
    return IsMonitoring();
}

bool MonitorRun::Finish() {
    m_cells.clear();
    // Closing a device may wait on its driver: done on a worker, which the next start awaits.
    std::erase_if(m_releasing, [](const auto& worker) { return !worker->IsRunning(); });
    m_releasing.push_back(ReleaseCamerasInBackground(g_sessions));
    g_sessions.clear();
    KillTimer(kTimerReclaim);
    m_segmentTimer->stop();
    m_control.reset();
    m_bCaptureStopped.store(1);
    const bool next = !m_closed && SegmentOver(platform::GetTickCount(), m_dwStartTick.load(),
                                               g_settings.m_nSegmentHours);
    if (next) {
        qCInfo(lcMonitor) << "segment ended; the next one starts";
    }
    emit finished(next);
    return next;
}

void MonitorRun::OnTimer(int id) {
    if (m_closed) {
        return;  // nothing new starts while the program ends
    }
    if (id == kTimerSegment) {
        if (SegmentLeftMs(platform::GetTickCount(), m_dwStartTick.load(),
                          g_settings.m_nSegmentHours) == 0u) {
            EndSegment();
        }
        ArmSegmentTimer();
        return;
    }
    if (id != kTimerReclaim) {
        return;
    }
    StartDiskTick();
    // The segment's own timer ends it on time; this catches what it could not (a length
    // changed in the options while it waited).
    if (SegmentOver(platform::GetTickCount(), m_dwStartTick.load(), g_settings.m_nSegmentHours)) {
        EndSegment();
    }
    if (!m_segmentTimer->isActive()) {
        ArmSegmentTimer();
    }
}

void MonitorRun::StartDiskTick() {
    // The disk is measured, and reclaimed, on a worker; one at a time: a tick that finds one
    // running starts none.
    if (m_pReclaimThread && m_pReclaimThread->IsRunning()) {
        return;
    }
    ReclaimContext context;
    context.records = &m_records;
    context.recordDbPath = m_recordDbPath;
    context.notices = this;
    context.rearmTimer = [this] { SetTimer(kTimerReclaim, kReclaimTickMs); };
    context.lastOutcome = m_reclaimOutcome;
    context.saveFolder = m_saveFolder;
    if (IsMonitoring()) {
        context.control = m_control;
    }
    m_pReclaimThread = platform::StartWorkerThread(
        [context](std::stop_token) { return DiskTickThreadProc(context); });
}

bool MonitorRun::IsTimerActive(int id) const {
    if (id == kTimerSegment) {
        return m_segmentTimer->isActive();
    }
    return id == kTimerReclaim && m_tick->isActive();
}

void MonitorRun::SetTimer(int id, int milliseconds) {
    if (id != kTimerReclaim) {
        return;
    }
    QMetaObject::invokeMethod(m_tick, [this, milliseconds] { m_tick->start(milliseconds); });
}

void MonitorRun::KillTimer(int id) {
    if (id != kTimerReclaim) {
        return;
    }
    QMetaObject::invokeMethod(m_tick, [this] { m_tick->stop(); });
}

void MonitorRun::ArmSegmentTimer() {
    const std::optional<uint32_t> left =
        SegmentLeftMs(platform::GetTickCount(), m_dwStartTick.load(), g_settings.m_nSegmentHours);
    if (!left || !IsMonitoring()) {
        m_segmentTimer->stop();
        return;
    }
    m_segmentTimer->start(static_cast<int>(std::min(*left, kSegmentCheckMs)));
    // The cameras make the next segment's files ready before it is due.
    if (const std::optional<uint32_t> length = SegmentLengthMs(g_settings.m_nSegmentHours);
        length && m_control) {
        const platform::WallTime next = m_segmentStart + std::chrono::milliseconds(*length);
        m_control->Announce(next, DayFolderPath(m_saveFolder, next));
    }
}

void MonitorRun::EndSegment() {
    if (IsMonitoring() && m_control) {
        RotateSegment();
    } else {
        g_nCaptureCommand.store(kCaptureStop);
    }
}

void MonitorRun::RotateSegment() {
    if (!m_control) {
        return;
    }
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
    // Each camera's new file is made, in its day folder, on a thread of the camera's.
    const std::string dayFolder = DayFolderPath(m_saveFolder, start);
    m_control->Rotate(start, dayFolder);
    qCInfo(lcMonitor) << "segment ended; recordings go on in new files in" << dayFolder.c_str();
    ArmSegmentTimer();
    emit segmentRotated(QString::fromStdString(dayFolder));
}

void MonitorRun::SetSaveFolder(std::string folder) {
    if (!IsMonitoring()) {
        m_saveFolder = std::move(folder);
    }
}

int MonitorRun::SegmentHours() const {
    return g_settings.m_nSegmentHours;
}

void MonitorRun::NoteWarning(StorageNotice notice) {
    if (!IsMonitoring()) {
        return;
    }
    if (notice == StorageNotice::kCannotRecord || notice == StorageNotice::kDiskFull) {
        m_warning = notice;
    } else if (notice == StorageNotice::kRecordingResumed && m_control &&
               m_control->StoppedRecordings() == 0) {
        m_warning.reset();
    }
}

std::vector<RunCamera> MonitorRun::Cameras() const {
    std::vector<RunCamera> cameras;
    if (!IsMonitoring()) {
        return cameras;
    }
    for (const CameraSession& session : g_sessions) {
        RunCamera camera;
        camera.name = ShownName(session.m_strName, session.m_nDevice);
        camera.state =
            m_control ? m_control->CameraState(session.m_nDevice) : CameraRunState::kWaiting;
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

std::optional<platform::WallTime> MonitorRun::SegmentStart() const {
    if (!IsMonitoring() || !m_control) {
        return std::nullopt;
    }
    return m_control->Segment().start;
}

void MonitorRun::WatchCells(bool watched) {
    for (CellCanvas* cell : m_cells) {
        if (cell != nullptr) {
            cell->SetWatched(watched);
        }
    }
}

std::vector<std::optional<QImage>> MonitorRun::CellPictures() const {
    std::vector<std::optional<QImage>> pictures;
    for (const CellCanvas* cell : m_cells) {
        pictures.push_back(cell != nullptr ? cell->CurrentPicture() : QImage());
    }
    return pictures;
}

void MonitorRun::StopWorkers() {
    for (platform::WorkerThread* worker : {m_pEndedThread.get(), m_pReclaimThread.get()}) {
        if (worker != nullptr) {
            worker->RequestStop();
        }
    }
}

std::vector<platform::WorkerThread*> MonitorRun::Workers() const {
    std::vector<platform::WorkerThread*> workers;
    for (platform::WorkerThread* worker :
         {m_pCaptureThread.get(), m_pEndedThread.get(), m_pReclaimThread.get()}) {
        if (worker != nullptr) {
            workers.push_back(worker);
        }
    }
    return workers;
}

bool MonitorRun::CaptureDone() const {
    return !m_pCaptureThread || !m_pCaptureThread->IsRunning() || m_bCaptureStopped.load() == 1;
}
