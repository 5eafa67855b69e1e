#include "monitor/ActivityTrack.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest change a grey level can make, and more faces than a picture holds.
constexpr double kMaxMotion = 255;
constexpr int kMaxFaces = 1000;

// A second's place in the timeline as far as it can be believed: `from` floored and kept within
// what a recording holds.
int SecondAt(double from) {
    if (std::isnan(from)) {
        return 0;
    }
    return static_cast<int>(
        std::clamp(std::floor(from), -1.0, static_cast<double>(kMaxRecordingSeconds)));
}

}  // namespace

ActivityTrack ActivityTrack::FromSeconds(const std::vector<ActivitySecond>& seconds,
                                         int64_t limit) {
    limit = std::clamp<int64_t>(limit, 0, kMaxRecordingSeconds);
    ActivityTrack track;
    track.m_rows.reserve(seconds.size());
    for (const ActivitySecond& s : seconds) {
        if (s.second < 0 || s.second >= limit) {
            continue;  // nothing this recording could hold
        }
        const double motion = std::isfinite(s.motion) ? std::clamp(s.motion, 0.0, kMaxMotion) : 0;
        track.m_rows.push_back(Second{static_cast<int>(s.second), static_cast<float>(motion),
                                      std::clamp(s.faces, 0, kMaxFaces)});
    }
    auto& rows = track.m_rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Second& a, const Second& b) { return a.second < b.second; });
    // The last row of each second stands.
    std::vector<Second> unique;
    unique.reserve(rows.size());
    for (const Second& row : rows) {
        if (!unique.empty() && unique.back().second == row.second) {
            unique.back() = row;
        } else {
            unique.push_back(row);
        }
    }
    rows = std::move(unique);
    return track;
}

const ActivityTrack::Second* ActivityTrack::Find(int s) const {
    const auto it =
        std::lower_bound(m_rows.begin(), m_rows.end(), s,
                         [](const Second& row, int value) { return row.second < value; });
    return it != m_rows.end() && it->second == s ? &*it : nullptr;
}

float ActivityTrack::MotionAt(int s) const {
    const Second* row = Find(s);
    return row ? row->motion : 0.0f;
}

int ActivityTrack::FacesAt(int s) const {
    const Second* row = Find(s);
    return row ? row->faces : 0;
}

bool ActivityTrack::Active(int s, double threshold) const {
    const Second* row = Find(s);
    return row != nullptr && (row->motion >= threshold || row->faces > 0);
}

ActivityTrack::Second ActivityTrack::Busiest(int from, int to) const {
    Second busiest{from, 0.0f, 0};
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), from,
                               [](const Second& row, int value) { return row.second < value; });
    for (; it != m_rows.end() && it->second < to; ++it) {
        busiest.motion = std::max(busiest.motion, it->motion);
        busiest.faces = std::max(busiest.faces, it->faces);
    }
    return busiest;
}

namespace {

bool StartsStretch(const ActivityTrack& track, int s, double threshold) {
    return track.Active(s, threshold) && !track.Active(s - 1, threshold);
}

}  // namespace

std::optional<int> NextEvent(const ActivityTrack& track, double from, double threshold) {
    const int after = SecondAt(from);
    for (const ActivityTrack::Second& row : track.Rows()) {
        if (row.second > after && StartsStretch(track, row.second, threshold)) {
            return row.second;
        }
    }
    return std::nullopt;
}

std::optional<int> PreviousEvent(const ActivityTrack& track, double from, double threshold) {
    // A moment just after a stretch's start belongs to it: going back skips to the one before.
    const int before = SecondAt(std::ceil(from - 1.0)) - 1;
    const auto& rows = track.Rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (it->second <= before && StartsStretch(track, it->second, threshold)) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::vector<EventStretch> EventStretches(const ActivityTrack& track, double threshold) {
    // Only seconds with a row can be active, so the rows alone are walked.
    std::vector<EventStretch> stretches;
    for (const ActivityTrack::Second& row : track.Rows()) {
        if (!track.Active(row.second, threshold)) {
            continue;
        }
        if (stretches.empty() || stretches.back().start + stretches.back().seconds != row.second) {
            stretches.push_back({row.second, 0});
        }
        ++stretches.back().seconds;
    }
    return stretches;
}
