#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "monitor/RecordDb.h"
#include "monitor/RecordingLimits.h"

// The change in grey levels at which a second counts as an event unless the viewer sets another.
inline constexpr double kDefaultEventThreshold = 3;

// A recording's activity as a timeline of seconds from its start. Only the seconds the database
// holds are kept, so a second a row claims, however far, costs no more than the row.
class ActivityTrack {
  public:
    struct Second {
        int second = 0;
        float motion = 0;  // mean grey-level change
        int faces = 0;
    };

    // Laid out from the rows: seconds from 0 up to (not including) `limit`, each once (the last
    // row of a second wins); what a row says beyond that, or in a value no measure gives, is left
    // out. Seconds without a row count as still.
    static ActivityTrack FromSeconds(const std::vector<ActivitySecond>& seconds,
                                     int64_t limit = kMaxRecordingSeconds);

    // One past the last second with a row; 0 for none.
    int Seconds() const { return m_rows.empty() ? 0 : m_rows.back().second + 1; }
    float MotionAt(int s) const;
    int FacesAt(int s) const;
    // Whether second `s` counts as an event: motion at or above the threshold, or a face.
    bool Active(int s, double threshold) const;
    // The most motion and the most faces of any second in [from, to).
    Second Busiest(int from, int to) const;
    // The seconds with a row, in order.
    const std::vector<Second>& Rows() const { return m_rows; }

  private:
    const Second* Find(int s) const;

    std::vector<Second> m_rows;  // by second, each once
};

// The first second of the next stretch of activity that starts after `from`; none when there
// is none.
std::optional<int> NextEvent(const ActivityTrack& track, double from, double threshold);
// The first second of the stretch that starts last before `from` (a stretch under way counts
// when `from` lies more than a second into it); none when there is none.
std::optional<int> PreviousEvent(const ActivityTrack& track, double from, double threshold);

// A stretch of seconds that count as an event.
struct EventStretch {
    int start = 0;
    int seconds = 0;
};
// Every stretch of activity, in order.
std::vector<EventStretch> EventStretches(const ActivityTrack& track, double threshold);
