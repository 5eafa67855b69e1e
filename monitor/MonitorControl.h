#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Clock.h"

// One segment of monitoring: when it began and the day folder its recordings go into.
struct SegmentInfo {
    uint64_t generation = 0;  // 0 for the first segment of a run, one more at each rotation
    platform::WallTime start;
    std::string dayFolder;
};

// Where one camera of a run stands, as it reports it.
enum class CameraRunState {
    kWaiting,    // not open yet, or tried again after a failed open
    kRecording,  // delivering and recording
    kLiveOnly,   // delivering; its recording stopped (a full disk, an unwritable folder)
    kLost,       // stopped delivering; being brought back
};

// What the window and the cameras of one monitoring run share while it runs: the segment the
// recordings belong to, and the window's requests to start recording again. The window changes
// it, each camera's thread reads it; safe between threads.
class MonitorControl {
  public:
    explicit MonitorControl(platform::WallTime start, std::string dayFolder);

    SegmentInfo Segment() const;
    uint64_t SegmentGeneration() const { return m_generation.load(); }
    // A new segment: every camera closes its recording and goes on in a new file at once.
    void Rotate(platform::WallTime start, std::string dayFolder);
    // The segment due next, as scheduled: the cameras make its files ready shortly before it
    // begins. A rotation forgets it until the next one is told.
    void Announce(platform::WallTime start, std::string dayFolder);
    std::optional<SegmentInfo> Upcoming() const;

    // Asks every camera whose recording stopped (a full disk, an unwritable folder) to start a
    // new one in the current segment.
    void RequestResume() { ++m_resume; }
    uint64_t ResumeGeneration() const { return m_resume.load(); }

    // Cameras whose recording has stopped, as they report it.
    void NoteRecordingStopped() { ++m_stopped; }
    void NoteRecordingResumed() { --m_stopped; }
    int StoppedRecordings() const { return m_stopped.load(); }

    // Each camera's state by device index, for whoever shows the run; kWaiting until told.
    void NoteCameraState(int device, CameraRunState state);
    CameraRunState CameraState(int device) const;

    // Frames each camera put into its files so far in this run, as it reports them.
    void NoteRecorded(int device, uint64_t frames);
    uint64_t Recorded(int device) const;

  private:
    mutable std::mutex m_mutex;
    SegmentInfo m_segment;                  // guarded by m_mutex
    std::optional<SegmentInfo> m_upcoming;  // guarded by m_mutex
    std::atomic<uint64_t> m_generation{0};
    std::atomic<uint64_t> m_resume{0};
    std::atomic<int> m_stopped{0};
    std::map<int, CameraRunState> m_cameras;  // guarded by m_mutex
    std::map<int, uint64_t> m_recorded;       // guarded by m_mutex
};
