#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <QTest>

#include <cmath>
#include <memory>
#include <set>

#include "app/StreamSourceSettings.h"
#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "camera/FfmpegInput.h"
#include "camera/ReducedDecode.h"
#include "camera/StreamSource.h"
#include "monitor/ActivityMeter.h"
#include "monitor/ActivityWriter.h"
#include "monitor/FaceMarker.h"
#include "monitor/FrameWriter.h"
#include "monitor/Grid.h"
#include "monitor/HalfGrey.h"
#include "monitor/LiveEvents.h"
#include "monitor/MonitorControl.h"
#include "recordings/ActivityTrack.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingDay.h"
#include "shell/Settings.h"
#include "support/CaptureHarness.h"
#include "support/FacePhoto.h"
#include "support/MjpegHttpServer.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

const cv::Size kVga(640, 480);

// Keeps what a meter hands over.
class CollectingSink : public ActivitySink {
  public:
    void Put(const ActivitySecond& second) override { seconds.push_back(second); }
    std::vector<ActivitySecond> seconds;
};

std::chrono::steady_clock::time_point At(double seconds) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1000.0 + seconds)));
}

// A grey scene with sensor noise; from `squareFrom` to `squareTo` a white square crosses it.
cv::Mat Scene(double t, double squareFrom, double squareTo, cv::RNG& rng) {
    cv::Mat picture(kVga, CV_8UC3, cv::Scalar(90, 100, 110));
    cv::Mat noise(kVga, CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    picture += noise;
    if (t >= squareFrom && t < squareTo) {
        const int x = static_cast<int>((t - squareFrom) / (squareTo - squareFrom) * 540);
        cv::rectangle(picture, cv::Rect(x, 200, 80, 80), cv::Scalar(250, 250, 250), cv::FILLED);
    }
    return picture;
}

class ActivityTest : public ::testing::Test {
  protected:
    TempDir m_dir;
    std::string m_db = m_dir.File("video.db");
    RecordStore m_store;
};

TEST_F(ActivityTest, AMovingSquareInARecordingPeaksInItsSecondsAndNowhereElse) {
    // A 20 s recording on a simulated clock, a camera at 25 frames a second; the square
    // moves from 6 s to 9 s.
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = 1024;
    auto writer = FrameWriter::Open(m_dir.File("120000 #1.avi"), kVga, 8, options);
    ASSERT_TRUE(writer);
    cv::RNG rng(7);
    for (int i = 0; i < 20 * 25; ++i) {
        const double t = i / 25.0;
        clock.Set(t);
        writer->Write(Scene(t, 6.0, 9.0, rng));
    }
    clock.Set(20.0);
    writer->Close();
    const std::optional<int64_t> id = m_store.Open(m_db).Db().InsertRecording(writer->Path());
    ASSERT_TRUE(id);

    // The recording's frames at their times, as a camera's thread gives them, through a meter
    // into the database.
    const std::vector<cv::Mat> frames = DecodeFrames(writer->Path());
    ASSERT_GE(frames.size(), 150u);
    {
        ActivityWriter sink(m_store, m_db);
        ActivityMeter meter(*id, sink);
        cv::Mat grey;
        for (size_t k = 0; k < frames.size(); ++k) {
            HalfGrey(frames[k], grey);
            meter.Add(grey, 0, At(k / 8.0));
        }
        meter.Finish(At(frames.size() / 8.0));
    }
    const auto seconds = m_store.Open(m_db).Db().Activity(*id);
    ASSERT_TRUE(seconds);
    ASSERT_EQ(seconds->size(), 20u);
    for (const ActivitySecond& s : *seconds) {
        EXPECT_EQ(s.videoId, *id);
        EXPECT_EQ(s.faces, 0);
        ASSERT_TRUE(s.changed.has_value());
        if (s.second >= 6 && s.second < 9) {
            // The square covers 6,400 of 307,200 pixels: two percent of the picture.
            EXPECT_GT(*s.changed, 1.5) << "second " << s.second;
            EXPECT_GT(s.motion, 1.0) << "second " << s.second;
        } else if (s.second != 9) {  // 9 holds the square leaving
            EXPECT_LT(*s.changed, 0.1) << "second " << s.second;
            EXPECT_LT(s.motion, 0.25) << "second " << s.second;
        }
    }
    // The window's events find the stretch, and only it.
    RecordingEntry entry;
    entry.id = *id;
    entry.path = writer->Path();
    RecordingDay day("", {DayRecording{entry, "#1", 0, 1000.0, 20.0, false, nullptr}});
    day.SetTrack(0, std::make_shared<const ActivityTrack>(ActivityTrack::FromSeconds(*seconds)));
    const std::vector<DayEvent> events = day.Events(EventRule{});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, 6);
    EXPECT_GE(events[0].end - events[0].start, 3.0);
    EXPECT_LE(events[0].end - events[0].start, 4.0);
}

// ---- The measure: the share of the picture that changed beyond the camera's own noise.

// A still, textured scene with sensor noise, seen by a camera at `fps`. A square of 80 x 80
// crosses it from 10 s to 20 s; from 30 s on, the light is up by a third (all at once, or over a
// second as a camera's exposure follows it).
struct SceneCase {
    const char* name;
    double noise;  // standard deviation of each channel, grey levels
    int fps;
    bool lightRamps;
    int squareLevel;  // the square's grey level; the scene lies between 60 and 135
};

void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.name;
}

cv::Mat TexturedScene(double t, const SceneCase& c, cv::RNG& rng) {
    cv::Mat picture(kVga, CV_8UC3);
    for (int y = 0; y < kVga.height; ++y) {
        for (int x = 0; x < kVga.width; ++x) {
            const int level = 60 + (x / 40 + y / 40) % 4 * 25;
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(level, level + 10, level + 5);
        }
    }
    if (t >= 10 && t < 20) {
        const int x = static_cast<int>((t - 10) / 10 * 560);
        cv::rectangle(picture, cv::Rect(x, 200, 80, 80), cv::Scalar::all(c.squareLevel),
                      cv::FILLED);
    }
    constexpr double kLightsOn = 30;
    if (t >= kLightsOn) {
        const double share = c.lightRamps ? std::min(1.0, t - kLightsOn) : 1.0;
        picture.convertTo(picture, -1, 1.0 + 0.3 * share, 12 * share);
    }
    cv::Mat noise(kVga, CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, c.noise);
    cv::Mat noisy;
    cv::add(picture, noise, noisy, cv::noArray(), CV_8UC3);
    return noisy;
}

class ActivityMeasure : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ActivityMeasure, ASmallMovingObjectIsAnEventNoiseAndALightSwitchedOnAreNot) {
    const SceneCase& c = GetParam();
    CollectingSink sink;
    // Two recordings of one camera, the second starting mid-way, as a segment ends: what the
    // meter learned of the scene carries over, so the new file does not begin with an event.
    ActivityMeter meter(1, sink, At(0));
    cv::RNG rng(5);
    cv::Mat grey;
    for (int i = 0; i < 40 * c.fps; ++i) {
        const double t = double(i) / c.fps;
        if (i == 25 * c.fps) {
            meter.Finish(At(25));
            meter.Restart(2, At(25));
        }
        HalfGrey(TexturedScene(t, c, rng), grey);
        meter.Add(grey, 0, At(t));
    }
    meter.Finish(At(40));
    ASSERT_EQ(sink.seconds.size(), 40u);

    double still = 0;
    double moving = 1e9;
    double lit = 0;
    std::vector<ActivitySecond> first;
    std::vector<ActivitySecond> second;
    for (const ActivitySecond& s : sink.seconds) {
        ASSERT_TRUE(s.changed.has_value());
        (s.videoId == 1 ? first : second).push_back(s);
        const int64_t t = s.videoId == 1 ? s.second : s.second + 25;
        if (t >= 1 && t < 10) {
            still = std::max(still, *s.changed);
        } else if (t >= 11 && t < 19) {
            moving = std::min(moving, *s.changed);
        } else if (t >= 21) {
            lit = std::max(lit, *s.changed);
        }
    }
    // The square covers two percent of the picture.
    EXPECT_GE(moving, 1.5);
    EXPECT_GE(moving, 5 * std::max(still, 0.01)) << "still " << still;
    EXPECT_LT(still, 0.2);
    EXPECT_LT(lit, 0.2);

    // As the window sees it: one event in the first file, from the square's first second to its
    // last; none in the second, where the light went on.
    std::vector<DayRecording> recordings;
    for (const int64_t id : {1, 2}) {
        RecordingEntry entry;
        entry.id = id;
        recordings.push_back(
            DayRecording{entry, "camera", 0, id == 1 ? 1000.0 : 1025.0, 25.0, false, nullptr});
    }
    RecordingDay day("", recordings);
    day.SetTrack(0, std::make_shared<const ActivityTrack>(ActivityTrack::FromSeconds(first)));
    day.SetTrack(1, std::make_shared<const ActivityTrack>(ActivityTrack::FromSeconds(second)));
    const std::vector<DayEvent> events = day.Events(EventRule{});
    ASSERT_EQ(events.size(), 1u) << "the first from " << events.front().second;
    EXPECT_EQ(events[0].recording, 0u);
    EXPECT_EQ(events[0].second, 10);
    EXPECT_NEAR(events[0].end - 1000.0, 20.0, 1.0);
    EXPECT_GE(events[0].peak, moving);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ActivityMeasure,
                         ::testing::Values(SceneCase{"quiet_camera", 2.0, 25, false, 220},
                                           SceneCase{"noisy_camera", 8.0, 8, false, 220},
                                           SceneCase{"dark_square_exposure_follows", 5.0, 25, true,
                                                     20},
                                           SceneCase{"slow_network_camera", 5.0, 2, false, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The measure on pictures decoded at reduced size.

// An MJPEG file of the scene at 25 frames a second, as a network camera sends it.
std::string WriteSceneVideo(const std::string& path, const SceneCase& c) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), c.fps,
                           kVga);
    if (!writer.isOpened()) {
        return {};
    }
    cv::RNG rng(5);
    for (int i = 0; i < 40 * c.fps; ++i) {
        writer.write(TexturedScene(double(i) / c.fps, c, rng));
    }
    return path;
}

// The seconds a file's frames give and the events they make, decoded as a camera's threads
// decode them: with `least` empty, every frame in full and measured on every other pixel of
// every other row, as before; else the frames the recording takes (8 a second) in full and the
// others reduced as far as `least` allows, all measured on block means.
struct Measured {
    std::vector<ActivitySecond> seconds;
    std::vector<DayEvent> events;
    int reduced = 0;  // frames decoded reduced
};

Measured MeasureFile(const std::string& path, int fps, cv::Size least) {
    Measured result;
    CollectingSink sink;
    ActivityMeter meter(1, sink, At(0));
    std::stop_source stop;
    FfmpegInput input(stop.get_token(), 5s, 5s);
    EXPECT_TRUE(input.Open(path));
    ReducedDecode reduced("scene");
    reduced.SetStream(input.Parameters());
    reduced.SetLeast(least);
    FullDecode full;
    YuvFrame frame;
    cv::Mat grey;
    int64_t recordedSlot = -1;
    for (int i = 0; i < 40 * fps; ++i) {
        const int64_t slot = int64_t{i} * 8 / fps;
        const bool forTheFile = slot != recordedSlot;
        recordedSlot = slot;
        if (!input.Read(frame, forTheFile || least.empty() ? nullptr : &reduced, kVga)) {
            ADD_FAILURE() << "frame " << i << " not decoded";
            break;
        }
        if (least.empty()) {
            HalfGrey(frame.Grey(), grey);
        } else {
            result.reduced += frame.Reduced() ? 1 : 0;
            BlockGrey(frame.Grey(), {ActivityMeter::kMeasuredWidth, ActivityMeter::kMeasuredHeight},
                      grey);
        }
        meter.Add(grey, 0, At(double(i) / fps));
    }
    meter.Finish(At(40));
    RecordingEntry entry;
    entry.id = 1;
    RecordingDay day("", {DayRecording{entry, "camera", 0, 1000.0, 40.0, false, nullptr}});
    day.SetTrack(0,
                 std::make_shared<const ActivityTrack>(ActivityTrack::FromSeconds(sink.seconds)));
    result.events = day.Events(EventRule{});
    result.seconds = std::move(sink.seconds);
    return result;
}

// Frames only seen in a cell or only measured are decoded at a half, a quarter or an eighth of
// their size; the recording's stay whole. The score the seconds get must make the very events
// the frames decoded in full made before.
TEST_F(ActivityTest, FramesDecodedReducedMakeTheSameEventsAsFramesDecodedInFull) {
    // A noisy camera whose exposure follows a light switched on: the hardest of the scenes.
    const SceneCase scenes[] = {
        {"dark_square_exposure_follows", 5.0, 25, true, 20},
    };
    const struct {
        const char* what;
        cv::Size least;
    } sizes[] = {
        {"a cell of half the frame", {320, 240}},
        {"the activity score alone", {80, 60}},
    };
    for (const SceneCase& c : scenes) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteSceneVideo(m_dir.File(std::string(c.name) + ".avi"), c);
        ASSERT_FALSE(path.empty());
        const Measured before = MeasureFile(path, c.fps, {});
        ASSERT_EQ(before.seconds.size(), 40u);
        ASSERT_EQ(before.events.size(), 1u);
        EXPECT_EQ(before.events[0].second, 10);
        for (const auto& size : sizes) {
            SCOPED_TRACE(size.what);
            const Measured now = MeasureFile(path, c.fps, size.least);
            // 17 of every 25 frames are not the recording's.
            EXPECT_EQ(now.reduced, 40 * 17);
            ASSERT_EQ(now.seconds.size(), before.seconds.size());
            ASSERT_EQ(now.events.size(), before.events.size());
            for (size_t e = 0; e < now.events.size(); ++e) {
                EXPECT_EQ(now.events[e].second, before.events[e].second);
                EXPECT_DOUBLE_EQ(now.events[e].start, before.events[e].start);
                EXPECT_DOUBLE_EQ(now.events[e].end, before.events[e].end);
            }
            // Second by second, the same share changed, near enough that no threshold a viewer
            // may set (0.1 % and up) is crossed by one and not by the other away from it.
            for (size_t k = 0; k < now.seconds.size(); ++k) {
                const double was = *before.seconds[k].changed;
                const double is = *now.seconds[k].changed;
                EXPECT_NEAR(is, was, 0.1 + 0.1 * was) << "second " << k;
            }
        }
    }
}

TEST_F(ActivityTest, AFaceShownForThreeSecondsIsCountedInThoseSeconds) {
    const cv::Mat face = FacePicture();
    ASSERT_FALSE(face.empty());
    const cv::Mat empty(kVga, CV_8UC3, cv::Scalar(120, 120, 120));
    const int savedFace = g_settings.m_nFaceDetect.load();
    g_settings.m_nFaceDetect = 1;
    FaceMarking marking(BuiltFaceCascade(), FaceMarkingMode::kInEveryPass);
    CollectingSink sink;
    ActivityMeter meter(5, sink);
    // 8 s at 4 frames a second; the face from 2 s to 5 s.
    for (int k = 0; k < 32; ++k) {
        const double t = k / 4.0;
        const cv::Mat clean = t >= 2.0 && t < 5.0 ? face : empty;
        cv::Mat shown = clean.clone();
        marking.Mark(0, shown);
        cv::Mat grey;
        HalfGrey(clean, grey);
        meter.Add(grey, marking.FaceCount(0), At(t));
    }
    meter.Finish(At(8.0));
    g_settings.m_nFaceDetect = 0;
    EXPECT_EQ(marking.FaceCount(0), 0);  // marking off
    g_settings.m_nFaceDetect = savedFace;

    ASSERT_EQ(sink.seconds.size(), 8u);
    for (const ActivitySecond& s : sink.seconds) {
        EXPECT_EQ(s.videoId, 5);
        if (s.second >= 2 && s.second < 5) {
            EXPECT_GE(s.faces, 1) << "second " << s.second;
        } else {
            EXPECT_EQ(s.faces, 0) << "second " << s.second;
        }
    }
    // The face appearing and going is the motion.
    EXPECT_GT(sink.seconds[2].motion, sink.seconds[3].motion);
    EXPECT_GT(sink.seconds[5].motion, sink.seconds[6].motion);
}

TEST_F(ActivityTest, SecondsCountFromTheFirstFrameAndASilentStretchGetsStillRows) {
    CollectingSink sink;
    ActivityMeter meter(3, sink);
    const cv::Mat frame(kVga, CV_8UC1, cv::Scalar::all(50));
    meter.Add(frame, 0, At(0.5));
    meter.Add(frame, 2, At(1.2));
    meter.Add(frame, 0, At(1.4));
    // The camera was silent for three seconds; the recording went on with its last picture.
    meter.Add(frame, 1, At(4.6));
    meter.Finish(At(5.0));
    meter.Finish(At(6.0));         // once only
    meter.Add(frame, 0, At(6.1));  // after the end: nothing
    const std::vector<ActivitySecond> expected = {{3, 0, 0.0, 2, 0.0},
                                                  {3, 1, 0.0, 0, 0.0},
                                                  {3, 2, 0.0, 0, 0.0},
                                                  {3, 3, 0.0, 0, 0.0},
                                                  {3, 4, 0.0, 1, 0.0}};
    EXPECT_EQ(sink.seconds, expected);
}

TEST_F(ActivityTest, EverySecondOfARecordingGetsItsRowFromItsStartToItsEnd) {
    // A file that begins at a segment's boundary, before its first frame; a camera that sends
    // a frame every three seconds, then nothing.
    CollectingSink sink;
    ActivityMeter meter(7, sink, At(10.0));
    const cv::Mat frame(kVga, CV_8UC1, cv::Scalar::all(80));
    meter.Add(frame, 1, At(10.4));
    meter.Advance(At(12.5));  // seconds go by without frames
    EXPECT_EQ(sink.seconds.size(), 2u);
    meter.Add(frame, 0, At(13.4));
    meter.Advance(At(15.99));
    meter.Finish(At(18.0));  // eight seconds long
    ASSERT_EQ(sink.seconds.size(), 8u);
    for (size_t s = 0; s < sink.seconds.size(); ++s) {
        EXPECT_EQ(sink.seconds[s].second, static_cast<int64_t>(s));
        EXPECT_EQ(sink.seconds[s].faces, s == 0 ? 1 : 0) << s;
    }
    // A recording that began with a lost camera's picture counts from that picture.
    CollectingSink lost;
    ActivityMeter fromLoss(9, lost);
    fromLoss.Advance(At(30.0));  // nothing recorded yet: no second
    fromLoss.Begin(At(31.0));
    fromLoss.Add(frame, 0, At(33.5));
    fromLoss.Finish(At(34.0));
    ASSERT_EQ(lost.seconds.size(), 3u);
    EXPECT_EQ(lost.seconds.back().second, 2);
    // A recording ending within its first second still has that second.
    CollectingSink brief;
    ActivityMeter short_(8, brief, At(20.0));
    short_.Finish(At(20.3));
    EXPECT_EQ(brief.seconds, (std::vector<ActivitySecond>{{8, 0, 0.0, 0, 0.0}}));
}

TEST_F(ActivityTest, TheWriterTakesEveryCameraAtOnceAndWritesWhatWaitsWhenItGoes) {
    std::vector<int64_t> ids;
    {
        RecordStore::Session db = m_store.Open(m_db);
        for (int camera = 0; camera < 4; ++camera) {
            ids.push_back(*db.Db().InsertRecording("c" + std::to_string(camera) + ".avi"));
        }
    }
    {
        ActivityWriter writer(m_store, m_db);
        std::vector<std::thread> cameras;
        for (int64_t id : ids) {
            cameras.emplace_back([&writer, id] {
                for (int s = 0; s < 300; ++s) {
                    writer.Put({id, s, s * 0.5, s % 3, s * 0.25});
                }
            });
        }
        for (auto& camera : cameras) {
            camera.join();
        }
    }
    RecordStore::Session db = m_store.Open(m_db);
    for (int64_t id : ids) {
        const auto seconds = db.Db().Activity(id);
        ASSERT_TRUE(seconds);
        ASSERT_EQ(seconds->size(), 300u);
        EXPECT_EQ((*seconds)[299], (ActivitySecond{id, 299, 149.5, 2, 74.75}));
    }
}

TEST_F(ActivityTest, ACameraNeverWaitsForABusyDatabaseAndWhatDoesNotFitIsDropped) {
    const int64_t id = *m_store.Open(m_db).Db().InsertRecording("a.avi");
    ActivityWriterOptions options;
    options.queuedSeconds = 8;
    options.batchInterval = 0ms;
    auto writer = std::make_unique<ActivityWriter>(m_store, m_db, options);
    {
        // The database is held elsewhere: the writer's thread waits, its callers do not.
        RecordStore::Session held = m_store.Open(m_db);
        writer->Put({id, 0, 1.0, 0, 1.0});
        std::this_thread::sleep_for(300ms);  // the writer takes the first and waits
        for (int s = 1; s <= 20; ++s) {
            writer->Put({id, s, 1.0, 0, 1.0});
        }
        EXPECT_GE(writer->Dropped(), 12u);
    }
    writer.reset();
    const auto seconds = m_store.Open(m_db).Db().Activity(id);
    ASSERT_TRUE(seconds);
    EXPECT_GE(seconds->size(), 1u);
    EXPECT_LE(seconds->size(), 9u);
}

// Four cameras at their own paces on the real clocks, for two minutes with a segment's end in
// the middle: two test patterns, a network camera with a picture every 2.5 s, and one that is
// lost half-way and recorded with its lost picture. Every second of every file has its row.
TEST(ActivitySeconds, EverySecondOfEveryRecordingGetsItsRowAtRealSpeed) {
    TempDir dir;
    g_nCellWidth.store(160);
    g_nCellHeight.store(120);
    SetStreamTimeouts(StreamTimeouts{8000ms, 6000ms});
    MjpegHttpServer slow(cv::Size(320, 240), 0.4);
    MjpegHttpServer lost(cv::Size(320, 240), 10.0);
    SetStreamSourceReader([&] {
        return std::vector<StreamSourceEntry>{
            {"testpattern", "pattern a", StreamKind::kTestPattern},
            {"testpattern", "pattern b", StreamKind::kTestPattern},
            {"http://127.0.0.1:" + std::to_string(slow.port()) + "/", "slow", StreamKind::kNetwork},
            {"http://127.0.0.1:" + std::to_string(lost.port()) + "/", "lost", StreamKind::kNetwork},
        };
    });
    std::vector<std::string> files;
    std::vector<int64_t> ids;
    {
        CaptureHarness run(dir.Path());
        auto control = std::make_shared<MonitorControl>(platform::WallClockNow(), dir.Path());
        run.Context().control = control;
        const int first = CCameraDS::GetDeviceCount() - 4;
        for (int i = 0; i < 4; ++i) {
            run.Add(first + i, "camera", "first #" + std::to_string(i + 1) + ".avi", {320, 240});
        }
        run.Start();
        QTest::qWait(60000);
        control->Rotate(platform::WallClockNow() + std::chrono::hours(1), dir.Path());
        QTest::qWait(20000);
        lost.Stall();
        QTest::qWait(40000);
        run.Stop();
        RecordStore::Session db = run.Records().Open(dir.File("video.db"));
        for (const RecordRow& row : db.Db().AllRecordings().value_or(std::vector<RecordRow>{})) {
            files.push_back(row.filename);
            ids.push_back(row.id);
        }
    }
    SetStreamTimeouts(std::nullopt);
    UseStreamSourcesFromSettings();

    ASSERT_EQ(files.size(), 8u);
    RecordStore store;
    RecordStore::Session db = store.Open(dir.File("video.db"));
    for (size_t i = 0; i < files.size(); ++i) {
        const double frames = ProbeNumber(Probe(files[i]), "nb_read_frames");
        ASSERT_GT(frames, 0) << files[i];
        const auto recorded = static_cast<int64_t>(std::ceil(frames / 8.0));
        const auto rows = db.Db().Activity(ids[i]);
        ASSERT_TRUE(rows.has_value());
        std::set<int64_t> seconds;
        for (const ActivitySecond& row : *rows) {
            seconds.insert(row.second);
        }
        std::vector<int64_t> missing;
        for (int64_t s = 0; s < recorded; ++s) {
            if (seconds.count(s) == 0) {
                missing.push_back(s);
            }
        }
        EXPECT_EQ(missing, std::vector<int64_t>{})
            << files[i] << ": " << recorded << " seconds recorded";
        // Nothing past the file's end but the second it ends in.
        EXPECT_LE(static_cast<int64_t>(seconds.size()), recorded + 1) << files[i];
        EXPECT_LE(*seconds.rbegin(), recorded) << files[i];
    }
}

}  // namespace

namespace {

// ---- Events as they begin, told on the camera's thread.

TEST(LiveEventFeed, AnEventIsToldWhenItBeginsOnceAcrossShortGapsAndFilesWithItsPicture) {
    std::vector<LiveEvent> told;
    LiveEvents events([&told](LiveEvent event) { told.push_back(std::move(event)); });
    events.SetWatched(3, true);
    CollectingSink store;
    CameraEventFeed feed(&store, &events, 3, "门口");
    const platform::WallTime start = platform::WallTime{} + std::chrono::hours(500000);
    feed.StartRecording(11, start);
    // Active seconds (percent changed): 4-5, then 8 (within the gap: the same event), then
    // 20; the next file goes on with 0-1 right after 20 (the same event again).
    const auto second = [&](int64_t videoId, int64_t s, double changed) {
        if (changed > 1) {
            FrameChange change;
            change.changed = changed;
            feed.Offer(change, cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(int(changed) * 10)));
        }
        feed.Put(ActivitySecond{videoId, s, 0.5, 0, changed});
    };
    for (int s = 0; s < 25; ++s) {
        second(11, s, s == 4 || s == 5 || s == 8 || s == 20 || s == 24 ? 3.0 : 0.05);
    }
    feed.StartRecording(12, start + std::chrono::seconds(25));
    second(12, 0, 6.0);
    second(12, 1, 0.05);
    ASSERT_EQ(store.seconds.size(), 27u);  // every second reaches the database
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].second, 4);
    EXPECT_EQ(told[0].videoId, 11);
    EXPECT_EQ(told[0].camera, "门口");
    EXPECT_EQ(told[0].at, start + std::chrono::seconds(4));
    EXPECT_EQ(told[0].picture.cols, 320);
    EXPECT_EQ(told[1].second, 20);

    // A camera nobody watches keeps no picture.
    std::vector<LiveEvent> quiet;
    LiveEvents unwatched([&quiet](LiveEvent event) { quiet.push_back(std::move(event)); });
    CameraEventFeed other(nullptr, &unwatched, 4, "车库");
    other.StartRecording(1, start);
    FrameChange change;
    change.changed = 5;
    other.Offer(change, cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(9)));
    other.Put(ActivitySecond{1, 0, 0.5, 0, 5.0});
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_TRUE(quiet[0].picture.empty());
}

}  // namespace
