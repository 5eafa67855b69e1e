#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/PictureScaler.h"
#include "camera/ReducedDecode.h"
#include "camera/YuvFrame.h"
#include "monitor/CameraReader.h"
#include "monitor/DrawFrame.h"
#include "monitor/FaceDetect.h"
#include "monitor/FrameWriter.h"
#include "monitor/LiveEvents.h"
#include "monitor/NextRecording.h"
#include "monitor/Overlay.h"
#include "monitor/RunNotices.h"
#include "monitor/TimeLabel.h"
#include "platform/Clock.h"

class ActivityMeter;
class ActivityWriter;
class CCameraDS;
class CellCanvas;
class FaceMarking;
class MonitorControl;
class PhotoRequests;
class PhotoWriter;
struct CaptureContext;
struct CameraSession;

// What every camera of one monitoring run shares; owned by the capture thread, which outlives
// every camera's thread.
struct CameraRunShared {
    const CaptureContext* context = nullptr;
    ActivityWriter* activity = nullptr;  // none records no activity
    LiveEvents* events = nullptr;        // none tells of no event
    MonitorControl* control = nullptr;
    FaceMarking* faces = nullptr;
    PhotoWriter* photos = nullptr;
    PhotoRequests* photoRequests = nullptr;
    bool printLabel = true;
};

// The photo requests of a run: the capture thread asks, each camera serves a request with its
// next frame, once.
class PhotoRequests {
  public:
    // A new request taken at `time`; its number.
    uint64_t Ask(platform::WallTime time);
    uint64_t Current() const { return m_current.load(); }
    platform::WallTime TimeOf() const;
    std::chrono::steady_clock::time_point AskedAt() const;
    // A camera served (or passed over) the current request.
    void Served(uint64_t request);
    int ServedCount() const { return m_served.load(); }

  private:
    mutable std::mutex m_mutex;
    platform::WallTime m_time;                        // guarded by m_mutex
    std::chrono::steady_clock::time_point m_askedAt;  // guarded by m_mutex
    std::atomic<uint64_t> m_current{0};
    std::atomic<int> m_served{0};
};

// One camera of a monitoring run, at its own pace: a reader opens and reads the camera, and
// this camera's own thread takes each frame as it comes, in the camera's own planes: it measures
// the activity and has faces searched on the luma plane, shows the frame in the cell (only while
// the cell can be seen) with the time label and the face circles over it, and records a
// labelled and circled copy of the frames the file takes. A photo is converted to BGR only when
// one is asked for. A slow or silent camera holds up nobody else.
class CameraRunner {
  public:
    // Starts the camera's threads for the session (its name, device, requested size, first
    // file and cell are taken now; the session is not touched again until Finish).
    CameraRunner(const CameraSession& session, std::unique_ptr<CCameraDS> camera,
                 const CameraRunShared& shared);
    ~CameraRunner();
    CameraRunner(const CameraRunner&) = delete;
    CameraRunner& operator=(const CameraRunner&) = delete;

    // Asks both threads to stop; returns at once.
    void RequestStop();
    // Waits for the camera's thread (its recordings closed) and, for at most `readerWait`, for
    // the reader; then completes the session: opened or not, the size, the label, the file, and
    // the camera unless its reader had to be left behind.
    void Finish(CameraSession& session, std::chrono::milliseconds readerWait);

    // True while the camera is open and delivering.
    bool Delivering() const { return m_delivering.load(); }
    // Frames taken from the camera so far.
    uint64_t Frames() const { return m_frames.load(); }

  private:
    void Run(std::stop_token stop);
    void OnOpened();
    void OnFrame();
    void OnLost(std::chrono::steady_clock::time_point now);
    // The frame's small BGR picture for the event feed, made only when the feed keeps it.
    void OfferEventPicture(const FrameChange& change);
    void UpdateLabel();
    void UpdateCircles(std::vector<FaceCircle> circles);
    // Draws the picture into the cell while the cell can be seen; what is skipped is drawn once
    // it can be seen again.
    void Show(YuvFrame& picture, bool withCircles);
    void ShowIfUncovered();
    void Record(YuvFrame& picture, bool withCircles);
    void CheckSegment();
    // Has the next segment's file and row made ready shortly before its boundary.
    void PrepareNextSegment();
    // Takes up the new segment's recording once it is ready; the file's timeline begins at
    // the boundary whenever that is.
    void SwitchWhenReady();
    // A boundary or the end of the run at `end`: a new segment's recording still being made is
    // taken now if ready, else kept as it will be, covering its stretch.
    void SettleSwitch(std::chrono::steady_clock::time_point end);
    // Measures the recording's seconds once its row is entered.
    void MeasureOnceEntered();
    void CheckResume();
    void TakePhotoIfAsked(YuvFrame& picture);
    // The least size the camera's next frames must have where they are not needed in full:
    // the cell's while it is drawn, else the activity score's; none while faces are searched.
    cv::Size LeastDecodeSize() const;
    // A recording of `path` whose timeline begins at `begin` showing `first` (else the first
    // picture after it), taken up once its file is made ready elsewhere: at the camera's open, a
    // segment's boundary, or a recording started again after a full disk.
    void AwaitRecording(const std::string& path, const std::string& dayFolder,
                        std::chrono::steady_clock::time_point begin, YuvFrame first);
    // A copy of the picture with the time label (and circles) blended in, as the file takes it;
    // empty when it cannot be made.
    YuvFrame Labelled(YuvFrame& picture, bool withCircles);
    // Keeps a picture for the file still being made (or still being handed the ones before
    // it), one a frame slot, up to the bound.
    void KeepWaiting(YuvFrame& picture, bool withCircles);
    // Hands the kept pictures to the file with their own times, as many as it has room for.
    void HandWaiting(FrameWriter& writer);
    // Tells the run how many frames the camera's files hold, `writer`'s included.
    void NoteFramesRecorded(const FrameWriter& writer);
    void CloseRecording(std::unique_ptr<FrameWriter> writer,
                        std::chrono::steady_clock::time_point end);
    void ReapClosing(bool wait);
    void NoteStopped();
    // Tells whoever shows the run, if anybody.
    void Tell(StorageNotice notice) const;
    // Tells the run's control where the camera stands, when that changed.
    void ReportState();

    const CameraRunShared m_shared;
    const int m_device;
    const std::string m_name;
    const std::string m_firstFile;
    CellCanvas* const m_cell;
    const TimeLabel m_label;
    const std::chrono::milliseconds m_frameInterval;

    std::unique_ptr<CameraReader> m_reader;
    std::atomic<bool> m_delivering{false};
    std::atomic<uint64_t> m_frames{0};

    // The camera's thread's own, read by Finish once it ended.
    bool m_opened = false;
    std::chrono::steady_clock::time_point m_openedAt;
    cv::Size m_size;
    cv::Point m_labelOrigin;
    std::string m_file;        // the recording being written
    std::string m_baseFile;    // its segment's name, before any "(2)"
    std::string m_baseFolder;  // its segment's day folder
    std::unique_ptr<FrameWriter> m_writer;
    CameraEventFeed m_feed;  // where the meter's seconds go; outlives the meter
    // How much happened in each second of m_writer; it stays from one recording to the next.
    std::unique_ptr<ActivityMeter> m_meter;
    cv::Mat m_grey;                                       // the grey of the frame being measured
    std::vector<std::unique_ptr<FrameWriter>> m_closing;  // sealed, finishing on their own
    uint64_t m_recordedBefore = 0;                        // frames in the files closed so far
    // A recording begun (the camera opened, a segment's boundary passed, a recording started
    // again); it is taken up once made ready.
    struct PendingSwitch {
        std::string path;
        std::string dayFolder;
        std::chrono::steady_clock::time_point boundary;  // where its timeline begins
        platform::WallTime wallStart;
        YuvFrame first;  // shown from the boundary until the next picture comes
    };
    std::optional<PendingSwitch> m_switch;
    // Pictures taken while their file was being made, oldest first, with their times: once the
    // file exists it shows them where they belong instead of holding its first picture.
    struct WaitingPicture {
        std::chrono::steady_clock::time_point at;
        YuvFrame picture;
    };
    std::deque<WaitingPicture> m_waiting;
    std::chrono::steady_clock::time_point m_waitingBegin;  // the waiting file's timeline start
    int64_t m_waitingSlot = 0;  // the frame slot of the newest picture kept for it
    // The row of m_writer's recording, still being entered.
    struct PendingRow {
        std::shared_ptr<RecordingRow> row;
        std::chrono::steady_clock::time_point boundary;
        platform::WallTime wallStart;
    };
    std::optional<PendingRow> m_row;
    std::string m_nextAsked;  // the file last asked of m_next
    std::unique_ptr<NextRecording> m_next;
    uint64_t m_segment = 0;
    uint64_t m_resume = 0;
    uint64_t m_photoServed = 0;
    bool m_recordingStopped = false;
    bool m_toldOpenFailure = false;
    int m_reportedState = -1;

    YuvFrame m_frame;         // the frame being handled, as the camera gave it
    YuvFrame m_last;          // the last frame the camera gave, without label or circles
    YuvFrame m_lastRecorded;  // the last picture the file took, labelled
    YuvFrame m_lost;          // what the camera shows while it is down; empty while it is up
    Overlay m_labelOverlay;   // the time label, drawn again when its text changes
    Overlay m_faceOverlay;    // the circles of the newest face search
    std::string m_labelText;
    std::vector<FaceCircle> m_circles;
    CellDrawing m_cellDrawing;    // the cell's picture, reused from frame to frame
    bool m_cellCurrent = true;    // the cell shows the newest picture
    FullDecode m_fullDecode;      // frames decoded reduced that are needed in full
    PictureScaler m_scaler;       // photos and the lost picture
    PictureScaler m_eventScaler;  // the event feed's small pictures
    cv::Mat m_eventBgrx;
    cv::Mat m_eventBgr;
    std::chrono::steady_clock::time_point m_lastLostShown;
    std::chrono::steady_clock::time_point m_lastFrameAt;  // of the last frame the camera gave

    std::jthread m_thread;  // last: stops before the state it uses goes away
};
