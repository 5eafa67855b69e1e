/*
 * Turns activity rows into a sorted list with one entry for each second it knows, and answers
 * questions about it by binary search. FromSeconds does the range checks, the clamping and the
 * removal of duplicates; the lookups rely on the order it leaves. A second without a row reads as
 * no motion, no measure and no faces.
 */
#include "recordings/ActivityTrack.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest change a grey level can make, and more faces than a picture holds.
constexpr double kMaxMotion = 255;
constexpr int kMaxFaces = 1000;

}  // namespace

bool IsActive(const ActivityTrack::Second& row, const EventRule& rule) {
    if (rule.faces && row.faces > 0) {
        return true;
    }
    return row.changed >= 0 ? row.changed >= rule.threshold : row.motion >= kOlderEventMotion;
}

ActivityTrack ActivityTrack::FromSeconds(const std::vector<ActivitySecond>& seconds,
                                         int64_t limit) {
    limit = std::clamp<int64_t>(limit, 0, kMaxRecordingSeconds);
    ActivityTrack track;
    track.m_rows.reserve(seconds.size());
    for (const ActivitySecond& s : seconds) {
        if (s.second < 0 || s.second >= limit) {
            continue;  // nothing this recording could hold
        }
        // std::clamp hands a NaN through, so a value that is not finite becomes 0 before it can
        // spoil later comparisons.
        const double motion = std::isfinite(s.motion) ? std::clamp(s.motion, 0.0, kMaxMotion) : 0;
        double changed = -1;
        if (s.changed && std::isfinite(*s.changed)) {
            changed = std::clamp(*s.changed, 0.0, 100.0);
        }
        track.m_rows.push_back(Second{static_cast<int>(s.second), static_cast<float>(motion),
                                      static_cast<float>(changed),
                                      std::clamp(s.faces, 0, kMaxFaces)});
    }
    auto& rows = track.m_rows;
    // The sort must be stable: rows of the same second keep their input order, on which "the last
    // row stands" depends.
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

float ActivityTrack::ChangedAt(int s) const {
    const Second* row = Find(s);
    return row ? row->changed : -1.0f;
}

int ActivityTrack::FacesAt(int s) const {
    const Second* row = Find(s);
    return row ? row->faces : 0;
}

bool ActivityTrack::Active(int s, const EventRule& rule) const {
    const Second* row = Find(s);
    return row != nullptr && IsActive(*row, rule);
}

ActivityTrack::Second ActivityTrack::Busiest(int from, int to) const {
    // Changed starts at -1, so a range without that measure stays negative instead of reading as
    // 0. The three maxima may come from different seconds.
    Second busiest{from, 0.0f, -1.0f, 0};
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), from,
                               [](const Second& row, int value) { return row.second < value; });
    for (; it != m_rows.end() && it->second < to; ++it) {
        busiest.motion = std::max(busiest.motion, it->motion);
        busiest.changed = std::max(busiest.changed, it->changed);
        busiest.faces = std::max(busiest.faces, it->faces);
    }
    return busiest;
}
