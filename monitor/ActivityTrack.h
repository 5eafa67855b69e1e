#pragma once

#include <optional>
#include <vector>

#include "monitor/RecordDb.h"

// The change in grey levels at which a second counts as an event unless the viewer sets another.
inline constexpr double kDefaultEventThreshold = 3;

// A recording's activity as a timeline: one entry per second from the start.
struct ActivityTrack {
    std::vector<float> motion;  // mean grey-level change; 0 for a second without a row
    std::vector<int> faces;

    // Laid out from the rows; seconds without a row count as still.
    static ActivityTrack FromSeconds(const std::vector<ActivitySecond>& seconds);
    int Seconds() const { return static_cast<int>(motion.size()); }
    // Whether second `s` counts as an event: motion at or above the threshold, or a face.
    bool Active(int s, double threshold) const;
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
