#include "monitor/CameraRunner.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "camera/CameraDS.h"
#include "monitor/ActivityMeter.h"
#include "monitor/ActivityWriter.h"
#include "monitor/CameraSession.h"
#include "monitor/CaptureThread.h"
#include "monitor/CellCanvas.h"
#include "monitor/DrawFrame.h"
#include "monitor/FaceMarker.h"
#include "monitor/Grid.h"
#include "monitor/HalfGrey.h"
#include "monitor/LostSignal.h"
#include "monitor/MonitorControl.h"
#include "monitor/MonitorLog.h"
#include "monitor/OverlayMarks.h"
#include "monitor/PhotoWriter.h"
#include "monitor/RecordingNames.h"
#include "platform/MessageBox.h"
#include "recordings/RecordDb.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a camera's thread waits for a frame before it looks at its other duties (a new
// segment, a recording to resume, a lost picture to show).
constexpr auto kFrameWait = 100ms;
// A camera that delivers nothing for this long after a photo request has none in that request.
constexpr auto kPhotoLimit = 2s;
// A camera is shown lost once it delivered nothing for this long: a slow camera (a network
// camera at 2 frames a second) goes quiet between its frames without being lost.
constexpr auto kLostAfter = 2s;
// A closing recording is given this long to reach the disk; a dead disk is not waited for.
constexpr auto kCloseWait = 2s;
// The next segment's file and row are made this long before its boundary: long enough for a
// slow disk, short enough that the empty file is not listed for long.
constexpr auto kPrepareLead = 10s;

}  // namespace

uint64_t PhotoRequests::Ask(platform::WallTime time) {
    std::lock_guard lock(m_mutex);
    m_time = time;
    m_askedAt = SteadyClock::now();
    m_served.store(0);
    return ++m_current;
}

platform::WallTime PhotoRequests::TimeOf() const {
    std::lock_guard lock(m_mutex);
    return m_time;
}

std::chrono::steady_clock::time_point PhotoRequests::AskedAt() const {
    std::lock_guard lock(m_mutex);
    return m_askedAt;
}

void PhotoRequests::Served(uint64_t request) {
    if (request == m_current.load()) {
        ++m_served;
    }
}

CameraRunner::CameraRunner(const CameraSession& session, std::unique_ptr<CCameraDS> camera,
                           const CameraRunShared& shared)
    : m_shared(shared),
      m_device(session.m_nDevice),
      m_name(ShownName(session.m_strName, session.m_nDevice)),
      m_firstFile(session.m_strFile),
      m_cell(session.m_hCellWnd),
      m_frameInterval(1000 / RecordingFps(shared.context->fps)),
      m_reader(std::make_unique<CameraReader>(std::move(camera), session.m_nDevice,
                                              cv::Size(session.m_nWidth, session.m_nHeight), m_name,
                                              shared.context->recovery)),
      m_feed(shared.activity, shared.events, session.m_nDevice, m_name),
      m_next(std::make_unique<NextRecording>(shared.context->records, shared.context->recordDbPath,
                                             kCloseWait)),
      m_segment(shared.control->SegmentGeneration()),
      m_resume(shared.control->ResumeGeneration()),
      m_photoServed(shared.photoRequests->Current()),
      m_thread([this](std::stop_token stop) { Run(stop); }) {}

CameraRunner::~CameraRunner() {
    RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CameraRunner::RequestStop() {
    m_thread.request_stop();
    m_reader->RequestStop();
}

void CameraRunner::Finish(CameraSession& session, std::chrono::milliseconds readerWait) {
    RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    session.m_pCamera = m_reader->Stop(readerWait);
    session.m_bOpened = m_opened && session.m_pCamera ? 1 : 0;
    if (m_opened) {
        session.m_nWidth = m_size.width;
        session.m_nHeight = m_size.height;
        session.m_nLabelX = m_labelOrigin.x;
        session.m_nLabelY = m_labelOrigin.y;
    }
    if (!m_file.empty()) {
        session.m_strFile = m_file;
    }
}

void CameraRunner::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (!m_opened) {
            m_reader->Next(m_frame, kFrameWait);
            const ReaderState state = m_reader->State();
            if (state == ReaderState::kOpened) {
                OnOpened();
            } else if (state != ReaderState::kOpening && !m_toldOpenFailure) {
                m_toldOpenFailure = true;
                qCWarning(lcMonitor).nospace()
                    << "camera " << m_device + 1 << " \"" << m_name.c_str()
                    << "\" failed to open; trying again in the background";
                // The box must not hold up this camera's retries, nor anything else.
                platform::ShowMessageBoxLater("摄像头打开失败：" + m_name);
            }
            CheckSegment();
            ReportState();
            continue;
        }
        if (m_reader->Next(m_frame, kFrameWait)) {
            OnFrame();
            m_reader->DecodeAtLeast(LeastDecodeSize());
        } else if (!stop.stop_requested() && m_reader->IsDown() &&
                   SteadyClock::now() - m_lastFrameAt >= kLostAfter) {
            OnLost(SteadyClock::now());
        }
        if (m_meter) {
            // Seconds without a frame are recorded too, and get their rows as they pass.
            m_meter->Advance(platform::SteadyClockNow());
        }
        ShowIfUncovered();
        CheckSegment();
        SwitchWhenReady();
        MeasureOnceEntered();
        PrepareNextSegment();
        CheckResume();
        ReapClosing(false);
        ReportState();
    }
    m_delivering.store(false);
    SettleSwitch(platform::SteadyClockNow());
    if (m_writer) {
        CloseRecording(std::move(m_writer), platform::SteadyClockNow());
    }
    ReapClosing(true);
    // A recording made ready for a segment that never came goes again.
    m_next.reset();
}

void CameraRunner::OnOpened() {
    m_opened = true;
    m_openedAt = SteadyClock::now();
    m_size = m_reader->Size();
    m_labelOrigin = m_label.OriginFor(m_size);
    qCInfo(lcMonitor).nospace() << "camera " << m_device + 1 << " \"" << m_name.c_str()
                                << "\" opened at " << m_size.width << "x" << m_size.height;
    // It records in the segment it opens in. The file is made on a thread of its own while the
    // live picture goes on; its timeline begins now all the same.
    const SegmentInfo segment = m_shared.control->Segment();
    m_segment = segment.generation;
    const std::string path = segment.generation == 0
                                 ? m_firstFile
                                 : RecordingFilePath(segment.dayFolder, segment.start, m_device);
    AwaitRecording(path, segment.dayFolder, platform::SteadyClockNow(), {});
}

void CameraRunner::OnFrame() {
    ++m_frames;
    m_lastFrameAt = SteadyClock::now();
    m_delivering.store(true);
    if (!m_lost.Empty()) {
        m_lost.Release();
        qCInfo(lcMonitor).nospace() << "camera \"" << m_name.c_str() << "\" delivers again";
    }
    // Faces are searched at full size; a frame decoded reduced is decoded in full for it.
    if (m_frame.Reduced() && m_shared.faces->Searching()) {
        m_fullDecode.MakeFull(m_frame);
    }
    // Measured and searched on the clean picture: the label would count as a change every
    // second, and the detector must never see its own circles.
    const GreyPlane grey = m_frame.Grey();
    if (m_meter) {
        // On block means, which a frame gives alike at full and at reduced size.
        BlockGrey(grey, {ActivityMeter::kMeasuredWidth, ActivityMeter::kMeasuredHeight}, m_grey);
        const FrameChange change =
            m_meter->Add(m_grey, m_shared.faces->FaceCount(m_device), platform::SteadyClockNow());
        OfferEventPicture(change);
    }
    UpdateLabel();
    UpdateCircles(m_shared.faces->Circles(m_device, grey));
    // The file first: its picture is placed by the time it is written.
    Record(m_frame, true);
    TakePhotoIfAsked(m_frame);
    Show(m_frame, true);
    m_last.Swap(m_frame);
}

void CameraRunner::OfferEventPicture(const FrameChange& change) {
    if (!m_feed.Wants(change)) {
        return;
    }
    const cv::Size size = CameraEventFeed::PictureSize(m_frame.FullSize());
    m_eventBgrx.create(size, CV_8UC4);
    if (m_eventScaler.ToBgrx(m_frame, m_eventBgrx, PictureScaler::Filter::kBilinear)) {
        cv::cvtColor(m_eventBgrx, m_eventBgr, cv::COLOR_BGRA2BGR);
        m_feed.Offer(change, m_eventBgr);
    }
}

void CameraRunner::OnLost(SteadyClock::time_point now) {
    m_delivering.store(false);
    if (m_lost.Empty()) {
        qCWarning(lcMonitor).nospace() << "camera \"" << m_name.c_str() << "\" stopped delivering";
        m_fullDecode.MakeFull(m_last);
        m_scaler.ToPlanes(LostSignalPicture(m_last.Grey(), m_size, m_name), m_lost);
        m_lastLostShown = {};
    }
    // The timeline goes on: the cell and the recording show the loss with the running time.
    if (now - m_lastLostShown < m_frameInterval) {
        return;
    }
    m_lastLostShown = now;
    UpdateLabel();
    Record(m_lost, false);
    Show(m_lost, false);
}

void CameraRunner::UpdateLabel() {
    if (!m_shared.printLabel) {
        return;
    }
    // Drawn once a second; every picture of that second takes it as it is.
    std::string text = TimeLabel::TextFor(platform::WallClockNow());
    if (text == m_labelText) {
        return;
    }
    m_labelOverlay.Set({LabelMark(m_label, text, m_labelOrigin)});
    m_labelText = std::move(text);
}

void CameraRunner::UpdateCircles(std::vector<FaceCircle> circles) {
    if (circles == m_circles) {
        return;
    }
    m_faceOverlay.Set(CircleMarks(circles));
    m_circles = std::move(circles);
}

void CameraRunner::Show(YuvFrame& picture, bool withCircles) {
    if (m_cell == nullptr) {
        return;
    }
    // Nothing is drawn for a cell nobody can see.
    if (!m_cell->Shown()) {
        m_cellCurrent = false;
        return;
    }
    const int w = g_nCellWidth.load();
    const int h = g_nCellHeight.load();
    // A frame decoded smaller than the cell (the cell grew, or was hidden until now) is decoded
    // in full rather than enlarged.
    if (picture.Reduced() && (picture.Size().width < w || picture.Size().height < h)) {
        m_fullDecode.MakeFull(picture);
    }
    DrawFrameToCell(picture, {&m_labelOverlay, withCircles ? &m_faceOverlay : nullptr}, w, h,
                    m_cell, m_cellDrawing);
    m_cellCurrent = true;
}

void CameraRunner::ShowIfUncovered() {
    // A cell seen again shows the newest picture at once, not with the camera's next frame.
    if (m_cellCurrent || m_cell == nullptr || !m_cell->Shown()) {
        return;
    }
    if (!m_lost.Empty()) {
        Show(m_lost, false);
    } else if (!m_last.Empty()) {
        Show(m_last, true);
    }
}

YuvFrame CameraRunner::Labelled(YuvFrame& picture, bool withCircles) {
    // The file takes its pictures in full: one decoded reduced is decoded in full now.
    if (!m_fullDecode.MakeFull(picture)) {
        return {};
    }
    YuvFrame recorded = picture;
    if (!recorded.MakeWritable()) {
        return {};
    }
    m_labelOverlay.BlendInto(recorded);
    if (withCircles) {
        m_faceOverlay.BlendInto(recorded);
    }
    return recorded;
}

void CameraRunner::Record(YuvFrame& picture, bool withCircles) {
    if (!m_writer) {
        // A recording still being made: the first picture after its start is shown from the
        // start, the ones after it wait for the file.
        if (m_switch && m_switch->first.Empty()) {
            m_switch->first = Labelled(picture, withCircles);
        } else if (m_switch) {
            KeepWaiting(picture, withCircles);
        }
        return;
    }
    if (m_meter) {
        // The file's timeline begins with its first picture, a lost camera's included.
        m_meter->Begin(platform::SteadyClockNow());
    }
    if (!m_waiting.empty()) {
        // Behind the pictures still waiting, so the file shows them all in order.
        KeepWaiting(picture, withCircles);
        HandWaiting(*m_writer);
    } else if (m_writer->WantsPicture()) {
        // Only the pictures the file takes get a copy with the label and circles blended in.
        YuvFrame recorded = Labelled(picture, withCircles);
        if (!recorded.Empty()) {
            m_writer->Write(recorded);
            m_lastRecorded = std::move(recorded);
            NoteFramesRecorded(*m_writer);
        }
    }
    // A disk that filled up: the picture goes on, the window says recording stopped.
    if (m_writer->Failed() && !m_recordingStopped) {
        NoteStopped();
    }
}

void CameraRunner::Tell(StorageNotice notice) const {
    if (m_shared.context->notices != nullptr) {
        emit m_shared.context->notices->storageNotice(notice);
    }
}

void CameraRunner::NoteStopped() {
    m_recordingStopped = true;
    // Only a request made from now on starts a new recording.
    m_resume = m_shared.control->ResumeGeneration();
    m_shared.control->NoteRecordingStopped();
    Tell(StorageNotice::kCannotRecord);
}

void CameraRunner::TakePhotoIfAsked(YuvFrame& picture) {
    const uint64_t request = m_shared.photoRequests->Current();
    if (request == m_photoServed) {
        return;
    }
    m_photoServed = request;
    // A request is for the cameras open when it was made, served within a moment.
    const SteadyClock::time_point asked = m_shared.photoRequests->AskedAt();
    if (asked >= m_openedAt && SteadyClock::now() - asked <= kPhotoLimit) {
        // The one moment a BGR picture is made: the photo, with the label and circles painted
        // in at full resolution.
        cv::Mat photo;
        if (m_fullDecode.MakeFull(picture) && m_scaler.ToBgr(picture, photo)) {
            m_labelOverlay.DrawInto(photo);
            m_faceOverlay.DrawInto(photo);
            m_shared.photos->Queue(PhotoFilePath(m_shared.context->savePath,
                                                 m_shared.photoRequests->TimeOf(), m_device),
                                   std::move(photo), request);
        }
    }
    m_shared.photoRequests->Served(request);
}

cv::Size CameraRunner::LeastDecodeSize() const {
    if (m_shared.faces->Searching()) {
        return {};
    }
    if (m_cell != nullptr && m_cell->Shown()) {
        return {g_nCellWidth.load(), g_nCellHeight.load()};
    }
    return {ActivityMeter::kMeasuredWidth, ActivityMeter::kMeasuredHeight};
}

void CameraRunner::ReportState() {
    CameraRunState state = CameraRunState::kRecording;
    if (!m_opened) {
        state = CameraRunState::kWaiting;
    } else if (!m_lost.Empty()) {
        state = CameraRunState::kLost;
    } else if (m_recordingStopped || (!m_writer && !m_switch)) {
        // A recording being made records already: its timeline covers this moment.
        state = CameraRunState::kLiveOnly;
    }
    if (static_cast<int>(state) != m_reportedState) {
        m_reportedState = static_cast<int>(state);
        m_shared.control->NoteCameraState(m_device, state);
    }
}

void CameraRunner::AwaitRecording(const std::string& path, const std::string& dayFolder,
                                  SteadyClock::time_point begin, YuvFrame first) {
    m_switch = PendingSwitch{path, dayFolder, begin, platform::WallClockNow(), std::move(first)};
    m_waiting.clear();
    m_waitingBegin = begin;
    m_waitingSlot = 0;
    if (m_nextAsked == path) {
        return;  // made ready before its segment began
    }
    m_nextAsked = path;
    const double started =
        std::chrono::duration<double>(m_switch->wallStart.time_since_epoch()).count();
    m_next->Prepare(RecordingRequest{path, dayFolder, m_size, m_shared.context->fps,
                                     RecordingSource{m_name, m_device, started}});
}

void CameraRunner::KeepWaiting(YuvFrame& picture, bool withCircles) {
    // A stuck disk keeps the file waiting for good: a few seconds' pictures at most are kept,
    // and the file holds the last of them until it comes.
    const int fps = FrameWriter::RecordingFps(m_shared.context->fps);
    const size_t bound = static_cast<size_t>(std::min(2 * fps, 32));
    const SteadyClock::time_point at = platform::SteadyClockNow();
    const int64_t slot =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at - m_waitingBegin).count() * fps /
        1000000000;
    if (slot <= m_waitingSlot || m_waiting.size() >= bound) {
        return;
    }
    YuvFrame labelled = Labelled(picture, withCircles);
    if (labelled.Empty()) {
        return;
    }
    m_waiting.push_back(WaitingPicture{at, std::move(labelled)});
    m_waitingSlot = slot;
}

void CameraRunner::HandWaiting(FrameWriter& writer) {
    while (!m_waiting.empty() && writer.Write(m_waiting.front().picture, m_waiting.front().at)) {
        m_lastRecorded = std::move(m_waiting.front().picture);
        m_waiting.pop_front();
    }
    NoteFramesRecorded(writer);
}

void CameraRunner::NoteFramesRecorded(const FrameWriter& writer) {
    m_shared.control->NoteRecorded(m_device, m_recordedBefore + writer.Stats().Frames());
}

void CameraRunner::CloseRecording(std::unique_ptr<FrameWriter> writer,
                                  SteadyClock::time_point end) {
    // What is still waiting goes in as far as there is room; the rest is held by the last.
    HandWaiting(*writer);
    m_waiting.clear();
    MeasureOnceEntered();
    if (m_meter) {
        // What it learned of the scene stays for the camera's next recording.
        m_meter->Finish(end);
    }
    // A file closed before the database let its row in keeps the row without its seconds.
    m_row.reset();
    writer->Seal(end);
    m_recordedBefore += writer->Stats().Frames();
    m_closing.push_back(std::move(writer));
}

void CameraRunner::ReapClosing(bool wait) {
    for (auto it = m_closing.begin(); it != m_closing.end();) {
        if (!wait && !(*it)->Finished()) {
            ++it;
            continue;
        }
        (*it)->Close();
        if (m_shared.context->records != nullptr) {
            m_shared.context->records->MarkRecording((*it)->Path(), false);
        }
        it = m_closing.erase(it);
    }
}

void CameraRunner::CheckSegment() {
    const uint64_t generation = m_shared.control->SegmentGeneration();
    if (generation == m_segment) {
        return;
    }
    m_segment = generation;
    if (!m_opened) {
        return;  // it records in the segment it opens in
    }
    // The old file ends where the new one begins: one instant for both, so they join.
    const SteadyClock::time_point boundary = platform::SteadyClockNow();
    SettleSwitch(boundary);
    if (m_writer) {
        CloseRecording(std::move(m_writer), boundary);
    }
    // Not made ready before (a segment that began off its schedule), it is made now; either
    // way the file begins at the boundary with the old file's last picture.
    const SegmentInfo segment = m_shared.control->Segment();
    AwaitRecording(RecordingFilePath(segment.dayFolder, segment.start, m_device), segment.dayFolder,
                   boundary, m_lastRecorded);
}

void CameraRunner::SettleSwitch(SteadyClock::time_point end) {
    SwitchWhenReady();
    if (m_switch) {
        // Made later, the file holds its first picture over its whole stretch.
        m_next->Keep(m_switch->path, m_switch->boundary, end, m_switch->first);
        m_switch.reset();
        m_waiting.clear();
        m_nextAsked.clear();
    }
}

void CameraRunner::PrepareNextSegment() {
    if (!m_opened || !m_writer || m_switch) {
        return;
    }
    const std::optional<SegmentInfo> next = m_shared.control->Upcoming();
    if (!next || platform::WallClockNow() < next->start - kPrepareLead) {
        return;
    }
    const std::string path = RecordingFilePath(next->dayFolder, next->start, m_device);
    if (path == m_nextAsked) {
        return;
    }
    m_nextAsked = path;
    const double started = std::chrono::duration<double>(next->start.time_since_epoch()).count();
    m_next->Prepare(RecordingRequest{path, next->dayFolder, m_size, m_shared.context->fps,
                                     RecordingSource{m_name, m_device, started}});
}

void CameraRunner::SwitchWhenReady() {
    // A file begins with a picture: one made ready before the camera's first picture waits
    // for it.
    if (!m_switch || m_switch->first.Empty()) {
        return;
    }
    std::optional<PreparedRecording> prepared = m_next->Take(m_switch->path);
    if (!prepared) {
        return;  // still being made: the live picture goes on meanwhile
    }
    const PendingSwitch pending = std::move(*m_switch);
    m_switch.reset();
    m_nextAsked.clear();
    m_baseFile = pending.path;
    m_baseFolder = pending.dayFolder;
    if (!prepared->writer) {
        if (!m_recordingStopped) {
            NoteStopped();
        }
        return;
    }
    m_writer = std::move(prepared->writer);
    // It shows the first picture from its start until the next one comes: no second is lost
    // to the time it took to make.
    m_writer->Begin(pending.boundary, pending.first);
    m_lastRecorded = pending.first;
    HandWaiting(*m_writer);
    m_file = m_writer->Path();
    m_row = PendingRow{std::move(prepared->row), pending.boundary, pending.wallStart};
    MeasureOnceEntered();
    if (m_recordingStopped) {
        m_recordingStopped = false;
        m_shared.control->NoteRecordingResumed();
        qCInfo(lcMonitor).nospace()
            << "camera \"" << m_name.c_str() << "\" records again into " << m_file.c_str();
        Tell(StorageNotice::kRecordingResumed);
    }
}

void CameraRunner::MeasureOnceEntered() {
    if (!m_row || !m_row->row->Settled()) {
        return;
    }
    const PendingRow entered = std::move(*m_row);
    m_row.reset();
    const std::optional<int64_t> id = entered.row->Id();
    if (!id || m_shared.activity == nullptr) {
        return;
    }
    // Its seconds count from where the file begins, those that passed while the row waited
    // included.
    m_feed.StartRecording(*id, entered.wallStart);
    if (m_meter) {
        m_meter->Restart(*id, entered.boundary);
    } else {
        m_meter = std::make_unique<ActivityMeter>(*id, m_feed, entered.boundary);
    }
}

void CameraRunner::CheckResume() {
    if (!m_recordingStopped || m_switch) {
        return;
    }
    const uint64_t resume = m_shared.control->ResumeGeneration();
    if (resume == m_resume) {
        return;
    }
    m_resume = resume;
    const SteadyClock::time_point now = platform::SteadyClockNow();
    if (m_writer) {
        CloseRecording(std::move(m_writer), now);
    }
    // A new file of the segment, made on a thread of its own; it records from now on. It is
    // taken up as a new segment's file is, and a failure leaves the recording stopped.
    AwaitRecording(m_baseFile, m_baseFolder, now, {});
}
