#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "monitor/ActivityMeter.h"
#include "monitor/ActivityWriter.h"
#include "monitor/FrameWriter.h"
#include "monitor/HalfGrey.h"
#include "platform/MessageBox.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingDay.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"
#include "ui/DayTimeline.h"
#include "ui/RecordingPlayer.h"
#include "ui/RecordingsDlg.h"

namespace {

const cv::Size kSize(160, 120);
constexpr int kFps = 8;
constexpr int kFileSeconds = 10;

// A recording of kFileSeconds at 8 frames a second on a simulated clock; each picture shows
// `tag` (the file) and its frame number as a bar, so every picture differs.
std::string WriteRecording(const std::string& path, int tag) {
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = 256;
    auto writer = FrameWriter::Open(path, kSize, kFps, options);
    if (!writer) {
        return {};
    }
    for (int i = 0; i < kFileSeconds * kFps; ++i) {
        clock.Set(double(i) / kFps);
        cv::Mat picture(kSize, CV_8UC3, cv::Scalar(40 * tag, 90, 200 - 40 * tag));
        cv::rectangle(picture, cv::Rect(i * 2 % 150, 40, 10, 40), cv::Scalar::all(255), cv::FILLED);
        writer->Write(picture);
    }
    clock.Set(kFileSeconds);
    writer->Close();
    return writer->Path();
}

// Local time of day on 2026-12-20, seconds since the epoch.
double At(int hour, int minute, int second) {
    return *LocalMidnight("2026-12-20") + hour * 3600 + minute * 60 + second;
}

struct File {
    const char* name;
    const char* camera;
    int device;
    double start;
    std::vector<int> eventSeconds;  // seconds with 4 % of the picture changed
};

// Two cameras: 门口 with two files back to back, its event in the second; 车库 with one file
// that begins between them, its event earlier on the clock than 门口's.
class DayTimelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TempDir::MakeFolder(m_dir.File("20261220")));
        const std::vector<File> files = {
            {"100000 #1.avi", "门口", 0, At(10, 0, 0), {}},
            {"100010 #1.avi", "门口", 0, At(10, 0, 10), {3, 4, 5}},
            {"100005 #2.avi", "车库", 1, At(10, 0, 5), {1, 2}},
        };
        RecordStore::Session db = m_store.Open(m_db);
        int tag = 0;
        for (const File& f : files) {
            const std::string path =
                WriteRecording(m_dir.File(std::string("20261220/") + f.name), tag++);
            ASSERT_FALSE(path.empty());
            const RecordingSource source{f.camera, f.device, f.start};
            const std::optional<int64_t> id = db.Db().InsertRecording(path, &source);
            ASSERT_TRUE(id);
            m_ids.push_back(*id);
            std::vector<ActivitySecond> seconds;
            for (int s = 0; s < kFileSeconds; ++s) {
                const bool event = std::find(f.eventSeconds.begin(), f.eventSeconds.end(), s) !=
                                   f.eventSeconds.end();
                seconds.push_back({*id, s, event ? 2.0 : 0.1, 0, event ? 4.0 : 0.02});
            }
            ASSERT_TRUE(db.Db().InsertActivity(seconds));
        }
        platform::SetMessageBoxResponder(
            [](const platform::MessageBoxRequest&) { return platform::kIdOk; });
    }

    void TearDown() override { platform::SetMessageBoxResponder(nullptr); }

    // Waits until every recording's details are in and the events found from them.
    static bool Loaded(CRecordingsDlg& dlg, size_t events) {
        return QTest::qWaitFor(
            [&] {
                if (!dlg.Listed()) {
                    return false;
                }
                for (const DayRecording& r : dlg.Day().Recordings()) {
                    if (dlg.Details(r.entry.id) == nullptr) {
                        return false;
                    }
                }
                return dlg.Events().size() == events;
            },
            20000);
    }

    // Waits until the window plays recording `id` at `offset` seconds into it.
    static bool ShowsAt(CRecordingsDlg& dlg, int64_t id, double offset) {
        return QTest::qWaitFor(
            [&] {
                const auto current = dlg.Current();
                return current && dlg.Day().Recordings()[*current].entry.id == id &&
                       std::abs(dlg.Player()->ShownTime() - offset) < 1e-6 &&
                       !dlg.Player()->ShownImage().isNull();
            },
            20000);
    }

    TempDir m_dir;
    std::string m_db = m_dir.File("video.db");
    RecordStore m_store;
    std::vector<int64_t> m_ids;  // 门口 first, 门口 second, 车库
};

TEST_F(DayTimelineTest, TheDayListsCamerasByNameAtTheirTimesWithTheirEvents) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(Loaded(dlg, 2));
    const RecordingDay& day = dlg.Day();
    ASSERT_EQ(day.Cameras().size(), 2u);
    EXPECT_EQ(day.Cameras()[0].name, "门口");
    EXPECT_EQ(day.Cameras()[1].name, "车库");
    EXPECT_EQ(day.Cameras()[0].recordings.size(), 2u);

    // The list: names, times of day, lengths and events.
    QTableWidget* table = dlg.Table();
    ASSERT_EQ(table->rowCount(), 3);
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < 3; ++row) {
        rows.push_back(
            {table->item(row, 1)->text().toStdString(), table->item(row, 2)->text().toStdString(),
             table->item(row, 3)->text().toStdString(), table->item(row, 5)->text().toStdString()});
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"门口", "10:00:00", "00:00:10", "0"},
                                                           {"车库", "10:00:05", "00:00:10", "1"},
                                                           {"门口", "10:00:10", "00:00:10", "1"}}));

    // Each event at its time of day, with its peak.
    const std::vector<DayEvent>& events = dlg.Events();
    EXPECT_EQ(events[0].camera, 1u);
    EXPECT_DOUBLE_EQ(events[0].start, At(10, 0, 6));
    EXPECT_DOUBLE_EQ(events[0].end, At(10, 0, 8));
    EXPECT_EQ(events[1].camera, 0u);
    EXPECT_DOUBLE_EQ(events[1].start, At(10, 0, 13));
    EXPECT_FLOAT_EQ(events[1].peak, 4.0f);

    // The timeline puts a click where it was made: 车库's strip at 10:00:07 plays 车库 there.
    dlg.resize(1200, 900);
    dlg.show();
    DayTimeline* timeline = dlg.Timeline();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QRect strip = timeline->StripRect(1);
    const int x = timeline->XOf(At(10, 0, 7));
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(x, strip.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Current().has_value(); }, 20000));
    EXPECT_EQ(dlg.Day().Recordings()[*dlg.Current()].entry.id, m_ids[2]);
    // A pixel spans a minute and more of the day: the moment is within it.
    EXPECT_NEAR(*dlg.CurrentWall(), At(10, 0, 7), (24 * 3600.0) / strip.width() + 1);
    EXPECT_FALSE(dlg.grab().isNull());
}

TEST_F(DayTimelineTest, NextEventCrossesFilesAndInAllCamerasModeCameras) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(Loaded(dlg, 2));
    const size_t first = *dlg.Day().IndexOf(m_ids[0]);
    dlg.PlayRecording(first, 0, false);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[0], 0));

    // One camera: 门口's event is in its next file.
    ASSERT_TRUE(dlg.JumpToEvent(1));
    ASSERT_TRUE(ShowsAt(dlg, m_ids[1], 3));
    EXPECT_FALSE(dlg.JumpToEvent(1));
    // Back: none before it on this camera.
    EXPECT_FALSE(dlg.JumpToEvent(-1));

    // All cameras: from 门口's first second, 车库's event comes first, then 门口's; and back.
    dlg.SetAllCameras(true);
    dlg.PlayRecording(first, 0, false);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[0], 0));
    ASSERT_TRUE(dlg.JumpToEvent(1));
    ASSERT_TRUE(ShowsAt(dlg, m_ids[2], 1));
    ASSERT_TRUE(dlg.JumpToEvent(1));
    ASSERT_TRUE(ShowsAt(dlg, m_ids[1], 3));
    ASSERT_TRUE(dlg.JumpToEvent(-1));
    ASSERT_TRUE(ShowsAt(dlg, m_ids[2], 1));

    // The keys: PgDn, Home, End, Shift+Right across the boundary.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    QTest::keyClick(&dlg, Qt::Key_PageDown);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[1], 3));
    QTest::keyClick(&dlg, Qt::Key_Home);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[0], 0));
    dlg.PlayRecording(first, 5, false);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[0], 5));
    QTest::keyClick(&dlg, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[1], 5));
    QTest::keyClick(&dlg, Qt::Key_Left);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[1], 5 - 1.0 / kFps));
}

TEST_F(DayTimelineTest, PlayingGoesOnIntoTheCamerasNextFile) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(Loaded(dlg, 2));
    // A double-click plays.
    dlg.Table()->selectRow(0);
    dlg.PlayRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Player()->IsPlaying(); }, 20000));
    dlg.PlayRecording(*dlg.Day().IndexOf(m_ids[0]), 8, true);
    // The first file ends at 10 s; 门口's next file follows, playing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto current = dlg.Current();
            return current && dlg.Day().Recordings()[*current].entry.id == m_ids[1] &&
                   dlg.Player()->ShownTime() > 0.2;
        },
        30000));
    EXPECT_TRUE(dlg.Player()->IsPlaying());
}

TEST_F(DayTimelineTest, AMarkedEventIsExportedAsAClipNamedWithItsCameraAndTime) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(Loaded(dlg, 2));
    EXPECT_FALSE(dlg.MarkEvent());  // nothing played yet
    dlg.PlayRecording(*dlg.Day().IndexOf(m_ids[1]), 4, false);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[1], 4));
    ASSERT_TRUE(dlg.MarkEvent());
    // 10:00:13 to 10:00:16, two seconds either side.
    EXPECT_DOUBLE_EQ(*dlg.MarkedIn(), At(10, 0, 11));
    EXPECT_DOUBLE_EQ(*dlg.MarkedOut(), At(10, 0, 18));
    TempDir out;
    const ClipResult clip = dlg.ExportClipTo(out.Path());
    ASSERT_TRUE(clip.ok) << clip.why;
    EXPECT_EQ(clip.path, out.File("门口 20261220-100011.mp4"));
    const std::vector<cv::Mat> frames = DecodeFrames(clip.path);
    EXPECT_NEAR(static_cast<double>(frames.size()) / kFps, 7.0, 1.0);

    // Marks by hand, out before in: nothing to export.
    dlg.MarkOut();
    dlg.PlayRecording(*dlg.Day().IndexOf(m_ids[1]), 8, false);
    ASSERT_TRUE(ShowsAt(dlg, m_ids[1], 8));
    dlg.MarkIn();
    EXPECT_FALSE(dlg.ExportClipTo(out.Path()).ok);
}

}  // namespace

namespace {

// A still, noisy 640x480 scene; `square` puts an 80x80 box crossing it from left to right.
cv::Mat NoisyScene(cv::RNG& rng, std::optional<double> square) {
    cv::Mat picture(480, 640, CV_8UC3);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int level = 70 + (x / 64 + y / 48) % 3 * 30;
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(level, level + 8, level + 4);
        }
    }
    if (square) {
        const int x = static_cast<int>(*square * 560);
        cv::rectangle(picture, cv::Rect(x, 200, 80, 80), cv::Scalar(210, 190, 180), cv::FILLED);
    }
    cv::Mat noise(picture.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::Mat noisy;
    cv::add(picture, noise, noisy, cv::noArray(), CV_8UC3);
    return noisy;
}

TEST(DayOfRecordings, AnObjectMovingInTheSecondFileIsFoundByNextEventFromTheFirst) {
    TempDir dir;
    ASSERT_TRUE(TempDir::MakeFolder(dir.File("20261220")));
    const std::string db = dir.File("video.db");
    RecordStore store;
    const auto startAt = std::chrono::steady_clock::now();
    // One camera, two files of 12 s as at a segment's end; the box crosses from 5 s to 9 s of
    // the second. Frames go through the camera's own meter into the database as recorded.
    {
        ActivityWriter seconds(store, db);
        ActivityMeter meter(0, seconds, startAt);
        cv::RNG rng(17);
        cv::Mat grey;
        for (int file = 0; file < 2; ++file) {
            FakeClock clock;
            FrameWriterOptions options;
            options.clock = clock.Function();
            options.queuedPictures = 256;
            const std::string name = file == 0 ? "100000 #1.avi" : "100012 #1.avi";
            auto writer =
                FrameWriter::Open(dir.File("20261220/" + name), cv::Size(640, 480), kFps, options);
            ASSERT_TRUE(writer);
            const RecordingSource source{"门口", 0, At(10, 0, 12 * file)};
            const auto id = store.Open(db).Db().InsertRecording(writer->Path(), &source);
            ASSERT_TRUE(id);
            const auto fileStart = startAt + std::chrono::seconds(12 * file);
            if (file == 0) {
                meter.Restart(*id, fileStart);
            } else {
                meter.Finish(fileStart);
                meter.Restart(*id, fileStart);
            }
            for (int i = 0; i < 12 * kFps; ++i) {
                const double t = double(i) / kFps;
                std::optional<double> square;
                if (file == 1 && t >= 5 && t < 9) {
                    square = (t - 5) / 4;
                }
                const cv::Mat frame = NoisyScene(rng, square);
                clock.Set(t);
                writer->Write(frame);
                HalfGrey(frame, grey);
                meter.Add(grey, 0, fileStart + std::chrono::microseconds(int64_t(t * 1e6)));
            }
            clock.Set(12);
            writer->Close();
        }
        meter.Finish(startAt + std::chrono::seconds(24));
    }

    CRecordingsDlg dlg(store, db);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Events().empty(); }, 20000));
    ASSERT_EQ(dlg.Events().size(), 1u);
    EXPECT_DOUBLE_EQ(dlg.Events()[0].start, At(10, 0, 17));
    EXPECT_NEAR(dlg.Events()[0].end - dlg.Events()[0].start, 4.0, 1.0);
    dlg.PlayRecording(0, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Player()->ShownImage().isNull(); }, 20000));
    ASSERT_TRUE(dlg.JumpToEvent(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return dlg.Current() == 1u && std::abs(dlg.Player()->ShownTime() - 5) < 1e-6 &&
                   !dlg.Player()->ShownImage().isNull();
        },
        20000));
}

}  // namespace
