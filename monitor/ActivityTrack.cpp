#include "monitor/ActivityTrack.h"

#include <cmath>

ActivityTrack ActivityTrack::FromSeconds(const std::vector<ActivitySecond>& seconds) {
    ActivityTrack track;
    for (const ActivitySecond& s : seconds) {
        if (s.second < 0 || s.second > 24 * 3600 * 366) {
            continue;  // nothing a recording could hold
        }
        const auto index = static_cast<size_t>(s.second);
        if (index >= track.motion.size()) {
            track.motion.resize(index + 1, 0.0f);
            track.faces.resize(index + 1, 0);
        }
        track.motion[index] = static_cast<float>(s.motion);
        track.faces[index] = s.faces;
    }
    return track;
}

bool ActivityTrack::Active(int s, double threshold) const {
    if (s < 0 || s >= Seconds()) {
        return false;
    }
    return motion[static_cast<size_t>(s)] >= threshold || faces[static_cast<size_t>(s)] > 0;
}

namespace {

bool StartsStretch(const ActivityTrack& track, int s, double threshold) {
    return track.Active(s, threshold) && !track.Active(s - 1, threshold);
}

}  // namespace

std::optional<int> NextEvent(const ActivityTrack& track, double from, double threshold) {
    for (int s = static_cast<int>(std::floor(from)) + 1; s < track.Seconds(); ++s) {
        if (StartsStretch(track, s, threshold)) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<int> PreviousEvent(const ActivityTrack& track, double from, double threshold) {
    // A moment just after a stretch's start belongs to it: going back skips to the one before.
    for (int s = static_cast<int>(std::ceil(from - 1.0)) - 1; s >= 0; --s) {
        if (s < track.Seconds() && StartsStretch(track, s, threshold)) {
            return s;
        }
    }
    return std::nullopt;
}

std::vector<EventStretch> EventStretches(const ActivityTrack& track, double threshold) {
    std::vector<EventStretch> stretches;
    for (int s = 0; s < track.Seconds(); ++s) {
        if (!track.Active(s, threshold)) {
            continue;
        }
        if (stretches.empty() || stretches.back().start + stretches.back().seconds != s) {
            stretches.push_back({s, 0});
        }
        ++stretches.back().seconds;
    }
    return stretches;
}
