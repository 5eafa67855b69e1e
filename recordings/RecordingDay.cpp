/*
 * Places a day's recordings on one wall-clock line, in seconds since the epoch, and finds events,
 * playing positions and clip pieces on it. MakeRecordingDay gives each catalogue entry a camera
 * and a start, and the constructor sorts them and groups them by camera. Recordings and cameras
 * are then addressed by index. Tracks, lengths and the live mark are set afterwards and change
 * what Events, PlaceAt and ClipParts answer. NextEventAfter and PreviousEventBefore search a list
 * in the order Events returns.
 */
#include "recordings/RecordingDay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <utility>

namespace {

// A moment this close after an event's start is taken to be at its start.
constexpr double kAtStart = 0.05;
// Going back from within this long after an event's start goes to the one before.
constexpr double kBackPast = 1.0;

// A local date and time as seconds since the epoch; none when the text is no date.
std::optional<double> LocalTime(const std::string& day, int hour, int minute, int second) {
    std::tm t{};
    char tail = 0;
    // The %c catches anything after the day: "2024-03-05x" converts four fields instead of three
    // and is refused.
    if (std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &tail) != 3 ||
        t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31) {
        return std::nullopt;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime work out whether summer time applies on that date; 0 would put summer
    // recordings an hour off.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<double>(when);
}

// Where a recording's file ends, as far as its length is known: else it lasts until the next
// recording of its camera begins (or for ever).
double KnownEnd(const DayRecording& recording, const DayRecording* next) {
    // A length of 0 stands for one not known yet.
    if (recording.length > 0) {
        return recording.End();
    }
    return next != nullptr ? next->start : std::numeric_limits<double>::infinity();
}

bool Wanted(const DayEvent& event, std::optional<size_t> camera) {
    return !camera || event.camera == *camera;
}

}  // namespace

std::optional<double> LocalMidnight(const std::string& day) {
    return LocalTime(day, 0, 0, 0);
}

RecordingDay::RecordingDay(std::string day, std::vector<DayRecording> recordings)
    : m_day(std::move(day)), m_recordings(std::move(recordings)) {
    // This has to come first: m_cameraOf and the cameras' lists hold indexes into the sorted
    // vector. It also leaves each camera's list in order of start, which PlaceAt, NextOf and
    // ClipParts rely on.
    std::stable_sort(
        m_recordings.begin(), m_recordings.end(),
        [](const DayRecording& a, const DayRecording& b) { return a.start < b.start; });
    std::map<std::pair<int, std::string>, size_t> cameraIndex;
    m_cameraOf.resize(m_recordings.size());
    for (size_t i = 0; i < m_recordings.size(); ++i) {
        const DayRecording& r = m_recordings[i];
        // Device and name together make a camera, so one device recorded under two names gives
        // two.
        const auto key = std::make_pair(r.device, r.camera);
        auto it = cameraIndex.find(key);
        if (it == cameraIndex.end()) {
            it = cameraIndex.emplace(key, m_cameras.size()).first;
            m_cameras.push_back(DayCamera{r.camera, r.device, {}});
        }
        m_cameras[it->second].recordings.push_back(i);
        m_cameraOf[i] = it->second;
    }
    // Cameras in the order of their devices, as the live grid shows them.
    std::vector<size_t> order(m_cameras.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        const DayCamera& x = m_cameras[a];
        const DayCamera& y = m_cameras[b];
        // Negative devices go behind the known ones: 2, -1, 0 becomes 0, 2, -1. The name decides
        // between equal devices.
        return x.device != y.device ? (x.device >= 0 && (y.device < 0 || x.device < y.device))
                                    : x.name < y.name;
    });
    std::vector<DayCamera> sorted;
    std::vector<size_t> newIndex(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // Turns the order round, from old index to new: order {2, 0, 1} gives newIndex {1, 2, 0}.
        // m_cameraOf still holds old indexes and is translated with it below.
        newIndex[order[i]] = i;
        sorted.push_back(std::move(m_cameras[order[i]]));
    }
    m_cameras = std::move(sorted);
    for (size_t& c : m_cameraOf) {
        c = newIndex[c];
    }
    if (const auto midnight = LocalMidnight(m_day)) {
        m_start = *midnight;
        // The next midnight: 23 or 25 hours later on a day the clocks change.
        m_end = LocalTime(m_day, 24, 0, 0).value_or(m_start + 24 * 3600);
    } else if (!m_recordings.empty()) {
        // Without a date the span runs from the earliest start to the latest end, and lasts at
        // least 60 seconds so that it is never empty.
        m_start = m_recordings.front().start;
        m_end = m_start;
        for (const DayRecording& r : m_recordings) {
            m_end = std::max(m_end, r.End());
        }
        m_end = std::max(m_end, m_start + 60);
    }
}

std::optional<size_t> RecordingDay::IndexOf(int64_t id) const {
    for (size_t i = 0; i < m_recordings.size(); ++i) {
        if (m_recordings[i].entry.id == id) {
            return i;
        }
    }
    return std::nullopt;
}

// A track can only raise the length, since the file may run on past its last noted second. A null
// track removes the old one and leaves the length. An index out of range throws, here and in the
// two setters below.
void RecordingDay::SetTrack(size_t recording, std::shared_ptr<const ActivityTrack> track) {
    DayRecording& r = m_recordings.at(recording);
    r.track = std::move(track);
    if (r.track) {
        r.length = std::max(r.length, static_cast<double>(r.track->Seconds()));
    }
}

void RecordingDay::SetLength(size_t recording, double seconds) {
    // Replaces the length even with a shorter one, unlike SetTrack; zero, negative and non-finite
    // values leave it as it was.
    if (std::isfinite(seconds) && seconds > 0) {
        m_recordings.at(recording).length = PlausibleSeconds(seconds);
    }
}

void RecordingDay::SetLive(size_t recording, bool live) {
    m_recordings.at(recording).live = live;
}

// Goes through each camera's active seconds with one event open at a time, closing it when the gap
// to the next active second is too long. The open event carries over from one recording to the
// next, so an event may begin in one file and end in another.
std::vector<DayEvent> RecordingDay::Events(const EventRule& rule) const {
    std::vector<DayEvent> events;
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        std::optional<DayEvent> open;
        double lastEnd = -std::numeric_limits<double>::infinity();
        float peakMotion = 0;
        for (const size_t r : m_cameras[c].recordings) {
            const DayRecording& recording = m_recordings[r];
            if (!recording.track) {
                continue;
            }
            for (const ActivityTrack::Second& row : recording.track->Rows()) {
                if (!IsActive(row, rule)) {
                    continue;
                }
                const double at = recording.start + row.second;
                // The gap runs from the end of the last active second to the start of this one:
                // seconds 10 and 14 are 3 apart. The small addend absorbs rounding in the sums of
                // start and second.
                if (open && at - lastEnd <= kEventJoinSeconds + 1e-6) {
                    open->end = std::max(open->end, at + 1);
                    // The second with the largest change is the peak, and motion decides only
                    // between equal changes. peakMotion therefore belongs to the present peak and
                    // moves only with it.
                    const bool busier = row.changed != open->peak ? row.changed > open->peak
                                                                  : row.motion > peakMotion;
                    if (busier) {
                        open->peak = row.changed;
                        open->peakRecording = r;
                        open->peakSecond = row.second;
                        peakMotion = row.motion;
                    }
                    open->faces = std::max(open->faces, row.faces);
                } else {
                    if (open) {
                        events.push_back(*open);
                    }
                    open = DayEvent{c, r,          row.second,  at,       at + 1,
                                    r, row.second, row.changed, row.faces};
                    peakMotion = row.motion;
                }
                // Recordings of one camera may overlap, so a later row can lie earlier on the
                // clock; the end must not move back.
                lastEnd = std::max(lastEnd, at + 1);
            }
        }
        // The camera's last event has no later second to close it.
        if (open) {
            events.push_back(*open);
        }
    }
    // Events were gathered camera by camera; the searches for the next and previous event need
    // them in time order across cameras.
    std::stable_sort(events.begin(), events.end(), [](const DayEvent& a, const DayEvent& b) {
        return a.start != b.start ? a.start < b.start : a.camera < b.camera;
    });
    return events;
}

// A moment in a gap moves on to the start of the next recording. With files at 100 to 150 and from
// 200, 120 is 20 seconds into the first, and 170 is the beginning of the second. Past the end of
// the last one there is no place.
std::optional<DayPlace> RecordingDay::PlaceAt(size_t camera, double wall) const {
    if (camera >= m_cameras.size()) {
        return std::nullopt;
    }
    const std::vector<size_t>& list = m_cameras[camera].recordings;
    for (size_t k = 0; k < list.size(); ++k) {
        const DayRecording& r = m_recordings[list[k]];
        const DayRecording* next = k + 1 < list.size() ? &m_recordings[list[k + 1]] : nullptr;
        if (wall < r.start) {
            return DayPlace{list[k], 0.0};
        }
        // The camera's last recording, while live, is still growing, so moments beyond its known
        // length belong to it too.
        if (wall < KnownEnd(r, next) || (r.live && next == nullptr)) {
            return DayPlace{list[k], wall - r.start};
        }
    }
    return std::nullopt;
}

std::optional<size_t> RecordingDay::NextOf(size_t recording) const {
    const std::vector<size_t>& list = m_cameras.at(CameraOf(recording)).recordings;
    const auto it = std::find(list.begin(), list.end(), recording);
    if (it == list.end() || it + 1 == list.end()) {
        return std::nullopt;
    }
    return *(it + 1);
}

std::vector<ClipPart> RecordingDay::ClipParts(size_t camera, double from, double to) const {
    std::vector<ClipPart> parts;
    // Written as a negation so that NaN bounds also give no parts.
    if (camera >= m_cameras.size() || !(to > from)) {
        return parts;
    }
    const std::vector<size_t>& list = m_cameras[camera].recordings;
    for (size_t k = 0; k < list.size(); ++k) {
        const DayRecording& r = m_recordings[list[k]];
        const DayRecording* next = k + 1 < list.size() ? &m_recordings[list[k + 1]] : nullptr;
        // A live last recording is taken to reach the end of the clip, whatever length is known so
        // far.
        const double end = r.live && next == nullptr ? to : KnownEnd(r, next);
        if (end <= from || r.start >= to) {
            continue;
        }
        ClipPart part;
        part.path = r.entry.path;
        // from and to count within the file, at from the start of the clip. For a clip from 100 to
        // 160, a file lasting from 90 to 130 gives 10, 40 and -10; one from 140 to 200 gives 0, 20
        // and 40.
        part.from = std::max(from - r.start, 0.0);
        part.to = std::min(to, end) - r.start;
        part.at = r.start - from;
        parts.push_back(part);
    }
    return parts;
}

RecordingDay MakeRecordingDay(const std::string& day, const std::vector<RecordingEntry>& entries) {
    std::vector<DayRecording> recordings;
    recordings.reserve(entries.size());
    const std::optional<double> midnight = LocalMidnight(day);
    for (const RecordingEntry& entry : entries) {
        DayRecording r;
        r.entry = entry;
        if (entry.source && !entry.source->camera.empty()) {
            r.camera = entry.source->camera;
            r.device = entry.source->device;
        } else {
            r.camera = entry.camera > 0 ? "#" + std::to_string(entry.camera) : "?";
            // Names count cameras from 1 and devices from 0, so "#3" is device 2. Without a
            // number, -1 sorts the camera last.
            r.device = entry.camera > 0 ? entry.camera - 1 : -1;
        }
        int h = 0, m = 0, s = 0;
        const bool named = std::sscanf(entry.start.c_str(), "%d:%d:%d", &h, &m, &s) == 3;
        // The recorder's own start is preferred, even when its camera name is empty and the file
        // name had to supply the camera.
        if (entry.source && std::isfinite(entry.source->started) && entry.source->started > 0) {
            r.start = entry.source->started;
        } else if (named && midnight) {
            // Converted as a local time rather than added to midnight, which would be an hour off
            // after a clock change.
            r.start = LocalTime(day, h, m, s).value_or(*midnight);
        } else {
            r.start = midnight.value_or(0);
        }
        recordings.push_back(std::move(r));
    }
    return RecordingDay(day, std::move(recordings));
}

std::optional<DayEvent> NextEventAfter(const std::vector<DayEvent>& events,
                                       std::optional<size_t> camera, double wall) {
    for (const DayEvent& event : events) {
        // The first match is the nearest because the list is in order of start. From 100, an event
        // at 100.03 counts as the present one and is passed over.
        if (Wanted(event, camera) && event.start > wall + kAtStart) {
            return event;
        }
    }
    return std::nullopt;
}

std::optional<DayEvent> PreviousEventBefore(const std::vector<DayEvent>& events,
                                            std::optional<size_t> camera, double wall) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // For an event starting at 100, going back from 100.5 finds the one before it, and from
        // 101 on finds this event itself.
        if (Wanted(*it, camera) && it->start <= wall - kBackPast + 1e-6) {
            return *it;
        }
    }
    return std::nullopt;
}
