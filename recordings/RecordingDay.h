#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recordings/ActivityTrack.h"
#include "recordings/ClipExport.h"
#include "recordings/RecordingCatalog.h"

// One recording placed on the day's clock.
struct DayRecording {
    RecordingEntry entry;
    std::string camera;  // the name it was recorded under; "#n" for rows of older versions
    int device = -1;     // the camera's device index; -1 when unknown
    double start = 0;    // wall clock, seconds since the epoch
    double length = 0;   // seconds; 0 until known
    bool live = false;   // still being recorded
    std::shared_ptr<const ActivityTrack> track;

    double End() const { return start + length; }
};

// A camera of the day and its recordings in the order they began.
struct DayCamera {
    std::string name;
    int device = -1;
    std::vector<size_t> recordings;  // indexes into RecordingDay::Recordings()
};

// A stretch of a camera's day in which the picture changed: seconds at or above the threshold
// joined across short still gaps, across the camera's files too.
struct DayEvent {
    size_t camera = 0;
    size_t recording = 0;  // the recording it starts in
    int second = 0;        // its first second there
    double start = 0;      // wall clock
    double end = 0;
    size_t peakRecording = 0;  // where its busiest second is
    int peakSecond = 0;
    float peak = -1;  // the most percent changed of its seconds; negative when they lack it
    int faces = 0;    // the most faces of its seconds
};

// Where a moment of a camera's day was recorded: a recording and seconds into it.
struct DayPlace {
    size_t recording = 0;
    double offset = 0;
};

// Still seconds across which two stretches of activity make one event.
inline constexpr double kEventJoinSeconds = 3;

// The recordings of one day by camera, on the wall clock.
class RecordingDay {
  public:
    RecordingDay() = default;
    // `day` is "YYYY-MM-DD", or "" for recordings of no known day.
    RecordingDay(std::string day, std::vector<DayRecording> recordings);

    const std::string& Day() const { return m_day; }
    // The day's midnight and the next on the wall clock; for no known day, the span of its
    // recordings.
    double Start() const { return m_start; }
    double End() const { return m_end; }
    const std::vector<DayRecording>& Recordings() const { return m_recordings; }
    const std::vector<DayCamera>& Cameras() const { return m_cameras; }
    size_t CameraOf(size_t recording) const { return m_cameraOf.at(recording); }
    std::optional<size_t> IndexOf(int64_t id) const;

    void SetTrack(size_t recording, std::shared_ptr<const ActivityTrack> track);
    void SetLength(size_t recording, double seconds);
    void SetLive(size_t recording, bool live);

    // Every event of every camera, in the order they began.
    std::vector<DayEvent> Events(const EventRule& rule) const;
    // The camera's recording that holds `wall`, or else the first to begin after it.
    std::optional<DayPlace> PlaceAt(size_t camera, double wall) const;
    // The camera's recording after `recording`.
    std::optional<size_t> NextOf(size_t recording) const;
    // The recordings of a camera from `from` to `to` on the wall clock, as a clip's parts.
    std::vector<ClipPart> ClipParts(size_t camera, double from, double to) const;

  private:
    std::string m_day;
    double m_start = 0;
    double m_end = 0;
    std::vector<DayRecording> m_recordings;
    std::vector<DayCamera> m_cameras;
    std::vector<size_t> m_cameraOf;
};

// The day's recordings from the catalogue: each with its camera's name and its start as the
// recorder entered them, else as its file name tells.
RecordingDay MakeRecordingDay(const std::string& day, const std::vector<RecordingEntry>& entries);

// The first event to begin after `wall`, of one camera or of all.
std::optional<DayEvent> NextEventAfter(const std::vector<DayEvent>& events,
                                       std::optional<size_t> camera, double wall);
// The event that began last before `wall` (a moment within a second of an event's start counts
// as that event's, so going back goes on to the one before).
std::optional<DayEvent> PreviousEventBefore(const std::vector<DayEvent>& events,
                                            std::optional<size_t> camera, double wall);

// Midnight of a day "YYYY-MM-DD" in local time, seconds since the epoch; none for another text.
std::optional<double> LocalMidnight(const std::string& day);
