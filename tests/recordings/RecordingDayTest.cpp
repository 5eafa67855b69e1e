/*
 * Checks how a day's recordings and their per-second activity become a time line: events, steps
 * between events, the place of a moment and the parts of a clip. Small descriptions of recordings
 * are turned into a RecordingDay in two stages, first the recordings and then a track for each,
 * and events are worked out from those tracks under a rule. The table tests compare shortened
 * events or start times, counted from second 1000. The last test builds a day from database
 * entries instead, to check camera names and start times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recordings/RecordingDay.h"

namespace {

// A recording of `length` seconds starting `start` seconds after 1000; the seconds listed in
// `changed` have that share, the others 0.1 %.
struct Rec {
    int64_t id;
    int device;
    double start;
    int length;
    std::vector<std::pair<int, double>> changed;
    // Seconds in which one face was seen. The default lets a case leave them out.
    std::vector<int> faces = {};
};

// Builds one row for each second of the recording, still ones included, so the track has no holes.
// A second listed beyond the length is never reached and has no effect.
std::shared_ptr<const ActivityTrack> TrackOf(const Rec& r) {
    std::vector<ActivitySecond> seconds;
    for (int s = 0; s < r.length; ++s) {
        // The base share of 0.1 lies below every threshold used here, so a second becomes part of
        // an event only through a listed share, a listed face or a short gap.
        ActivitySecond second{r.id, s, 0.2, 0, 0.1};
        for (const auto& [at, share] : r.changed) {
            if (at == s) {
                second.changed = share;
            }
        }
        for (const int at : r.faces) {
            if (at == s) {
                second.faces = 1;
            }
        }
        seconds.push_back(second);
    }
    return std::make_shared<const ActivityTrack>(ActivityTrack::FromSeconds(seconds));
}

RecordingDay DayOf(const std::vector<Rec>& recs) {
    std::vector<DayRecording> recordings;
    for (const Rec& r : recs) {
        RecordingEntry entry;
        entry.id = r.id;
        entry.path = "/save/" + std::to_string(r.id) + ".avi";
        recordings.push_back(DayRecording{entry, "camera " + std::to_string(r.device), r.device,
                                          1000 + r.start, double(r.length), false, nullptr});
    }
    RecordingDay day("", recordings);
    for (const Rec& r : recs) {
        // The track is placed by id through IndexOf, so nothing here depends on the order in which
        // the day keeps its recordings.
        day.SetTrack(*day.IndexOf(r.id), TrackOf(r));
    }
    return day;
}

// The part of an event that the tables compare: the recording and second it begins in, and how
// long it lasts. Exact comparison of the length works because the times used are whole seconds.
struct Span {
    int64_t recording;  // id
    int second;
    double length;
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << "{" << s.recording << ", " << s.second << ", " << s.length << "}";
}

std::vector<Span> Spans(const RecordingDay& day, const EventRule& rule) {
    std::vector<Span> spans;
    for (const DayEvent& e : day.Events(rule)) {
        // An event names its recording by position in the day; the id is looked up so that the
        // tables can be read without knowing that order.
        spans.push_back({day.Recordings()[e.recording].entry.id, e.second, e.end - e.start});
    }
    return spans;
}

struct EventCase {
    const char* name;
    std::vector<Rec> recordings;
    EventRule rule;
    std::vector<Span> events;
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

class DayEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(DayEvents, AreStretchesAboveTheThresholdJoinedAcrossShortGaps) {
    const EventCase& c = GetParam();
    EXPECT_EQ(Spans(DayOf(c.recordings), c.rule), c.events);
}

// With seconds 5, 6 and 10 above the threshold, 7 to 9 are three still ones, so one event runs
// from 5 to 11 and lasts 6. With 5 and 10 there are four between them and two events remain.
// Across files, 1058 to 1060 and 1060 to 1062 form one event of 4 seconds, which belongs to the
// file it began in. Events of different cameras never join, even at 1010 and 1011, and are listed
// by start time. A face makes an event of a still second only when the rule asks for it.
INSTANTIATE_TEST_SUITE_P(
    Stretches, DayEvents,
    ::testing::Values(
        EventCase{"still", {{1, 0, 0, 60, {}}}, {}, {}},
        EventCase{"one_second", {{1, 0, 0, 60, {{7, 2.0}}}}, {}, {{1, 7, 1}}},
        EventCase{"three_still_seconds_join",
                  {{1, 0, 0, 60, {{5, 2.0}, {6, 3.0}, {10, 1.5}}}},
                  {},
                  {{1, 5, 6}}},
        EventCase{"four_still_seconds_part",
                  {{1, 0, 0, 60, {{5, 2.0}, {10, 1.5}}}},
                  {},
                  {{1, 5, 1}, {1, 10, 1}}},
        EventCase{"below_the_threshold", {{1, 0, 0, 60, {{5, 0.9}, {6, 0.95}}}}, {}, {}},
        EventCase{"a_higher_threshold",
                  {{1, 0, 0, 60, {{5, 2.0}, {20, 8.0}}}},
                  {5.0, false},
                  {{1, 20, 1}}},
        EventCase{"across_a_segment_boundary",
                  {{1, 0, 0, 60, {{58, 4.0}, {59, 4.0}}}, {2, 0, 60, 60, {{0, 4.0}, {1, 3.0}}}},
                  {},
                  {{1, 58, 4}}},
        EventCase{"cameras_apart",
                  {{1, 0, 0, 60, {{10, 4.0}}}, {2, 1, 0, 60, {{5, 4.0}, {11, 2.0}}}},
                  {},
                  {{2, 5, 1}, {1, 10, 1}, {2, 11, 1}}},
        EventCase{
            "faces_only_a_property", {{1, 0, 0, 60, {{10, 4.0}}, {10, 30}}}, {}, {{1, 10, 1}}},
        EventCase{"faces_as_events_when_asked",
                  {{1, 0, 0, 60, {{10, 4.0}}, {10, 30}}},
                  {1.0, true},
                  {{1, 10, 1}, {1, 30, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DayEvent, KeepsItsPeakAndFacesAndOlderRowsCountByTheirOwnMeasure) {
    RecordingDay day = DayOf({{1, 0, 0, 60, {{5, 2.0}, {6, 9.5}, {7, 3.0}}, {7}}});
    const std::vector<DayEvent> events = day.Events({});
    ASSERT_EQ(events.size(), 1u);
    // Seconds 5 to 7 form one event and the highest share, 9.5, is in the middle one, so neither
    // the first nor the last second can pass for the peak.
    EXPECT_EQ(events[0].peakSecond, 6);
    EXPECT_FLOAT_EQ(events[0].peak, 9.5f);
    EXPECT_EQ(events[0].faces, 1);

    // Rows of an older version know only the change from frame to frame: there the old default
    // threshold (3 grey levels) makes the event.
    RecordingEntry entry;
    entry.id = 9;
    RecordingDay old("", {DayRecording{entry, "#1", 0, 0.0, 10.0, false, nullptr}});
    old.SetTrack(0, std::make_shared<const ActivityTrack>(
                        ActivityTrack::FromSeconds({{9, 0, 0.5, 0, std::nullopt},
                                                    {9, 1, 4.0, 0, std::nullopt},
                                                    {9, 2, 1.0, 0, std::nullopt}})));
    const std::vector<DayEvent> older = old.Events({});
    ASSERT_EQ(older.size(), 1u);
    EXPECT_EQ(older[0].second, 1);
    // The share is unknown for such rows. A negative peak tells this apart from a real share,
    // which cannot be below 0; the event itself comes from second 1, whose 4.0 is above 3.
    EXPECT_LT(older[0].peak, 0);
}

// Two cameras, each with files of a minute and a gap: camera 0 at 0-60 and 120-180, camera 1 at
// 30-90. Events: camera 0 at 10 and 130, camera 1 at 40 and 80.
RecordingDay TwoCameras() {
    return DayOf({{1, 0, 0, 60, {{10, 5.0}}},
                  {2, 0, 120, 60, {{10, 5.0}}},
                  {3, 1, 30, 60, {{10, 5.0}, {50, 5.0}}}});
}

struct StepCase {
    const char* name;
    double from;                   // seconds after 1000
    std::optional<size_t> camera;  // none: every camera
    std::optional<double> next;    // the event's start, seconds after 1000
    std::optional<double> previous;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class DaySteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(DaySteps, GoFromEventToEventAcrossFilesAndCameras) {
    const StepCase& c = GetParam();
    const std::vector<DayEvent> events = TwoCameras().Events({});
    ASSERT_EQ(events.size(), 4u);
    // Turns an event into its start counted from 1000, and no event into none, so that both can be
    // compared with the table.
    const auto at = [](const std::optional<DayEvent>& e) {
        return e ? std::optional<double>(e->start - 1000) : std::nullopt;
    };
    EXPECT_EQ(at(NextEventAfter(events, c.camera, 1000 + c.from)), c.next);
    EXPECT_EQ(at(PreviousEventBefore(events, c.camera, 1000 + c.from)), c.previous);
}

// An event is not its own next: from 10 the step leads to 130. Going back, an event that began
// half a second ago is passed over, while one that began a full second ago counts, which is why
// 10.5 finds nothing and 11 finds 10. With a camera given, the others' events are ignored: from
// 11, camera 1 has nothing before it although camera 0 has an event at 10.
INSTANTIATE_TEST_SUITE_P(
    Steps, DaySteps,
    ::testing::Values(StepCase{"day_start_one_camera", -500, 0, 10.0, std::nullopt},
                      StepCase{"into_the_next_file", 11, 0, 130.0, 10.0},
                      StepCase{"at_an_events_start", 10, 0, 130.0, std::nullopt},
                      StepCase{"just_after_its_start", 10.5, 0, 130.0, std::nullopt},
                      StepCase{"well_into_it", 12, 0, 130.0, 10.0},
                      StepCase{"the_other_camera", 11, 1, 40.0, std::nullopt},
                      StepCase{"every_camera", 11, std::nullopt, 40.0, 10.0},
                      StepCase{"every_camera_later", 85, std::nullopt, 130.0, 80.0},
                      StepCase{"past_the_last", 500, std::nullopt, std::nullopt, 130.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingDay, FindsWhereAMomentWasRecordedTheNextFileAndAClipsParts) {
    const RecordingDay day = TwoCameras();
    ASSERT_EQ(day.Cameras().size(), 2u);
    EXPECT_EQ(day.Cameras()[0].name, "camera 0");
    const auto id = [&](size_t index) { return day.Recordings()[index].entry.id; };
    // Inside a file, in a gap (the next file from its start), after the last.
    const auto inside = day.PlaceAt(0, 1030.5);
    ASSERT_TRUE(inside);
    EXPECT_EQ(id(inside->recording), 1);
    EXPECT_DOUBLE_EQ(inside->offset, 30.5);
    const auto gap = day.PlaceAt(0, 1090);
    ASSERT_TRUE(gap);
    EXPECT_EQ(id(gap->recording), 2);
    EXPECT_DOUBLE_EQ(gap->offset, 0);
    EXPECT_FALSE(day.PlaceAt(0, 1200));
    // The next file stays with the camera: file 3 begins earlier, at 1030, but belongs to the
    // other one.
    EXPECT_EQ(id(*day.NextOf(*day.IndexOf(1))), 2);
    EXPECT_FALSE(day.NextOf(*day.IndexOf(2)));
    EXPECT_FALSE(day.NextOf(*day.IndexOf(3)));

    // A clip over the gap takes the end of one file and the start of the next.
    const std::vector<ClipPart> parts = day.ClipParts(0, 1050, 1130);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].path, "/save/1.avi");
    EXPECT_DOUBLE_EQ(parts[0].from, 50);
    EXPECT_DOUBLE_EQ(parts[0].to, 60);
    EXPECT_DOUBLE_EQ(parts[0].at, -50);
    EXPECT_EQ(parts[1].path, "/save/2.avi");
    EXPECT_DOUBLE_EQ(parts[1].from, 0);
    EXPECT_DOUBLE_EQ(parts[1].to, 10);
    EXPECT_DOUBLE_EQ(parts[1].at, 70);
}

TEST(RecordingDay, NamesCamerasAsTheyWereRecordedAndOlderRowsByTheirNumber) {
    const auto entry = [](int64_t id, const std::string& start, int camera,
                          std::optional<RecordingSource> source) {
        RecordingEntry e;
        e.id = id;
        e.path = "/save/20261216/" + std::to_string(id) + ".avi";
        e.day = "2026-12-16";
        e.start = start;
        e.camera = camera;
        e.source = source;
        return e;
    };
    const double midnight = *LocalMidnight("2026-12-16");
    const RecordingDay day = MakeRecordingDay(
        "2026-12-16",
        {entry(1, "08:00:00", 2, std::nullopt),
         entry(2, "09:00:00", 1, RecordingSource{"车库", 0, midnight + 9 * 3600 + 2.5}),
         entry(3, "10:00:00", 1, RecordingSource{"车库", 0, midnight + 10 * 3600})});
    EXPECT_DOUBLE_EQ(day.Start(), midnight);
    // A day on which the clocks go forward has only 23 hours, so 24 cannot be demanded.
    EXPECT_GE(day.End() - day.Start(), 23 * 3600.0);
    ASSERT_EQ(day.Cameras().size(), 2u);
    EXPECT_EQ(day.Cameras()[0].name, "车库");
    EXPECT_EQ(day.Cameras()[0].recordings.size(), 2u);
    // A row without a source is named after its camera number. It comes second although its
    // recording is the earliest of the day.
    EXPECT_EQ(day.Cameras()[1].name, "#2");
    const DayRecording& older = day.Recordings()[*day.IndexOf(1)];
    EXPECT_DOUBLE_EQ(older.start, midnight + 8 * 3600);
    // The start stored with the source wins over the 09:00:00 of the entry and keeps the fraction
    // of a second; the older row above has only its clock time to go by.
    EXPECT_DOUBLE_EQ(day.Recordings()[*day.IndexOf(2)].start, midnight + 9 * 3600 + 2.5);
    EXPECT_FALSE(LocalMidnight("2026-13-01"));
    EXPECT_FALSE(LocalMidnight("yesterday"));
}

}  // namespace
