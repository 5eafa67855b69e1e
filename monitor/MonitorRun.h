#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "camera/SelectedCamera.h"
#include "monitor/CaptureThread.h"
#include "monitor/MonitorControl.h"
#include "monitor/PhotoShutter.h"
#include "monitor/RunNotices.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

class CellCanvas;
class LiveEvents;
class QTimer;
class RecordStore;

// What a monitoring run is started with.
struct RunSetup {
    std::vector<SelectedCamera> cameras;
    // One per camera, in the same order, owned by whoever shows the run; they must stay until
    // the run has finished. Missing ones show nothing.
    std::vector<CellCanvas*> cells;
    std::string saveFolder;              // recordings, photos; an existing folder
    std::string recordDbPath;            // the recordings database
    int fps = 8;                         // of the recordings
    std::string faceCascadePath;         // none marks no faces
    std::shared_ptr<LiveEvents> events;  // where the cameras tell of events; none tells nobody
    platform::WallTime start;            // the first segment's start, as its files are named
};

// A camera of the run, as whoever shows the run sees it.
struct RunCamera {
    std::string name;
    CameraRunState state = CameraRunState::kWaiting;
};

// One monitoring run, from its start to its end and from one segment to the next: the session
// table, the capture thread and the cameras' runners behind it, the segment clock and its
// rotation, the disk's tick with reclamation and resumption, and photo requests. Lives on the
// window's thread; its methods are called there. Whoever shows the run hears from it through
// its signals, and the capture thread's last act is the end report it is given (the window's
// WM_CAPTURE_ENDED), whose handler calls Finish.
class MonitorRun : public RunNotices {
    Q_OBJECT

  public:
    // `records` is the recordings database's one connection; it outlives the run.
    explicit MonitorRun(RecordStore& records, QObject* parent = nullptr);
    ~MonitorRun() override;

    // How the capture thread reports its end; it must return once the token asks to stop.
    void SetEndReport(std::function<void(std::stop_token)> report) {
        m_endReport = std::move(report);
    }
    // Where the capture threads get their cameras; the real ones when empty.
    void SetCameraFactory(CameraFactory factory) { m_cameraFactory = std::move(factory); }
    // Where the shutter sound a photo request plays first is, asked at each request.
    void SetShutterSound(std::function<std::string()> path) { m_shutterSound = std::move(path); }

    // Fills the session table and starts the capture thread, the minute tick and the segment's
    // clock. False (nothing started) while a run goes on or without cameras.
    bool Start(RunSetup setup);
    // From the start until the capture thread has reported its end.
    bool IsMonitoring() const;
    // Asks the capture loop to stop; `source` names who asked, for the log.
    void Stop(const char* source);
    // Plays the shutter sound, then asks every camera for a photo (unless a stop or a start
    // came meanwhile). False when nothing is monitored: no photo will come.
    bool TakePhotos();
    // The capture thread has reported its end: the cameras are closed on a worker, the session
    // table emptied and the timers stopped. True when the segment ran its length and the next
    // one is due (never once closed).
    bool Finish();
    // The program ends: nothing new starts from now on, no tick, no segment, no next run.
    void Close() { m_closed = true; }

    // The minute tick (kTimerReclaim) and the segment's end (kTimerSegment).
    void OnTimer(int id);
    bool IsTimerActive(int id) const;
    // The minute tick, armed or stopped from any thread.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    // Every camera goes on in a new file of a new segment, which begins where the last one was
    // due to end.
    void RotateSegment();

    // The running run's shared state; none while idle.
    std::shared_ptr<MonitorControl> Control() const { return m_control; }
    // The save folder of the run, else the one the window shows for the next run.
    const std::string& SaveFolder() const { return m_saveFolder; }
    void SetSaveFolder(std::string folder);
    // What the running run warns of now (recordings that cannot be written, a full disk); none.
    std::optional<StorageNotice> Warning() const { return m_warning; }
    // The segments' length in hours as it stands; 0 for one endless segment.
    int SegmentHours() const;
    // The cameras in the run's order with where each stands; empty while idle.
    std::vector<RunCamera> Cameras() const;
    // The current segment's start; none while idle.
    std::optional<platform::WallTime> SegmentStart() const;
    // A remote viewer watches: the cells are drawn even while nobody sees them.
    void WatchCells(bool watched);
    // Each cell's picture, in the run's order: none for a cell not drawn since it is watched.
    std::vector<std::optional<QImage>> CellPictures() const;

    // Shutdown: the workers besides the capture thread are asked to stop; the threads a
    // shutdown waits for, none of them owned by the caller.
    void StopWorkers();
    std::vector<platform::WorkerThread*> Workers() const;
    // True once no capture thread runs or it has reported its end.
    bool CaptureDone() const;

    // The running capture thread, or none.
    std::unique_ptr<platform::WorkerThread> m_pCaptureThread;
    // 1 after the capture thread has reported its end; cleared by a start.
    std::atomic<int> m_bCaptureStopped{0};
    // When the current segment began, by the tick count; set by the capture thread.
    std::atomic<uint32_t> m_dwStartTick{0};

  signals:
    // A run started with that many cameras.
    void started(int cameras);
    // A new segment began; its day folder.
    void segmentRotated(const QString& dayFolder);
    // The run ended and its cameras are being closed; `nextSegmentDue` when it ended at a
    // segment's end and the next run should start.
    void finished(bool nextSegmentDue);

  private:
    void ArmSegmentTimer();
    void EndSegment();
    void StartDiskTick();
    void NoteWarning(StorageNotice notice);

    RecordStore& m_records;
    std::function<void(std::stop_token)> m_endReport;
    CameraFactory m_cameraFactory;
    std::function<std::string()> m_shutterSound;
    std::string m_saveFolder;
    std::string m_recordDbPath;
    std::vector<CellCanvas*> m_cells;  // of the running run
    // When the current segment began by the wall clock, as its files are named: the last one's
    // start and length, so starts keep to the minute day after day.
    platform::WallTime m_segmentStart;
    std::shared_ptr<MonitorControl> m_control;  // shared with the cameras; none while idle
    std::shared_ptr<std::atomic<int>> m_reclaimOutcome = std::make_shared<std::atomic<int>>(-1);
    // The cameras of ended runs being closed.
    std::vector<std::shared_ptr<platform::WorkerThread>> m_releasing;
    // A capture thread that reported its end and is finishing its last message.
    std::unique_ptr<platform::WorkerThread> m_pEndedThread;
    std::unique_ptr<platform::WorkerThread> m_pReclaimThread;
    QTimer* m_tick = nullptr;          // the minute tick (timer 1)
    QTimer* m_segmentTimer = nullptr;  // the current segment's end
    bool m_closed = false;
    std::optional<StorageNotice> m_warning;
    PhotoShutter m_shutter;
};
