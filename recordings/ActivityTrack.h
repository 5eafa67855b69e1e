#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recordings/RecordDb.h"
#include "recordings/RecordingLimits.h"

// The percent of the picture changed at which a second counts as an event unless the viewer
// sets another.
inline constexpr double kDefaultEventThreshold = 1.0;

// Where a second of an older version, measured only frame to frame (grey levels), made an
// event: that version's default threshold.
inline constexpr float kOlderEventMotion = 3.0f;

// What makes a second an event.
struct EventRule {
    // Percent of the picture changed beyond the camera's noise.
    double threshold = kDefaultEventThreshold;
    // A second in which the marking found a face is an event whatever changed.
    bool faces = false;
};

// A recording's activity as a timeline of seconds from its start. Only the seconds the database
// holds are kept, so a second a row claims, however far, costs no more than the row.
class ActivityTrack {
  public:
    struct Second {
        int second = 0;
        float motion = 0;    // mean grey-level change from frame to frame
        float changed = -1;  // percent of the picture changed; negative in rows of old versions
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
    // Percent changed; negative for a second without the measure (or without a row).
    float ChangedAt(int s) const;
    int FacesAt(int s) const;
    // Whether second `s` counts as an event under the rule. A row of an older version, which
    // knows only the frame-to-frame change, counts where that reached the old default threshold.
    bool Active(int s, const EventRule& rule) const;
    // The busiest second in [from, to): the most motion, the most changed and the most faces of
    // any of them.
    Second Busiest(int from, int to) const;
    // The seconds with a row, in order.
    const std::vector<Second>& Rows() const { return m_rows; }

  private:
    const Second* Find(int s) const;

    std::vector<Second> m_rows;  // by second, each once
};

// Whether a row counts as an event under the rule.
bool IsActive(const ActivityTrack::Second& row, const EventRule& rule);
