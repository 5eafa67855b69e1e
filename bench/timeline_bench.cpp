// The day timeline of a full day: four cameras recording in hour files for 24 hours (96
// recordings of 3,600 seconds, each second with its activity row, events scattered over the day
// and some running from one file into the next). Measures how long the recordings window takes
// to open and paint the day, until every recording's activity is in and the events are marked,
// and how long 下一事件 takes to show the next event when it lies in another file (one camera)
// or another camera (all cameras).
//
//   cmake --build build --target timeline_bench
//   QT_QPA_PLATFORM=offscreen ./build/bench/timeline_bench [runs]

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "monitor/FrameWriter.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingDay.h"
#include "support/VideoReadBack.h"
#include "ui/DayTimeline.h"
#include "ui/RecordingPlayer.h"
#include "ui/RecordingsDlg.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCameras = 4;
constexpr int kHours = 24;
constexpr int kFileSeconds = 3600;
const char* const kDay = "2026-12-20";

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// An hour at 8 frames a second of a small picture that changes every second (key frames every
// two seconds, as the recorder writes them).
bool WriteHour(const std::string& path) {
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = 64;
    auto writer = FrameWriter::Open(path, cv::Size(160, 120), 8, options);
    if (!writer) {
        return false;
    }
    for (int s = 0; s < kFileSeconds; ++s) {
        clock.Set(s);
        cv::Mat picture(120, 160, CV_8UC3, cv::Scalar(60, 80, 100));
        cv::rectangle(picture, cv::Rect(s % 150, 40, 10, 40), cv::Scalar::all(255), cv::FILLED);
        writer->Write(picture);
    }
    clock.Set(kFileSeconds);
    writer->Close();
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/20261220/";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string db = dir.path().toStdString() + "/video.db";
    const std::string first = folder + "hour.avi";
    std::printf("writing an hour of video and the day's %d recordings ...\n", kCameras * kHours);
    if (!WriteHour(first)) {
        std::fprintf(stderr, "cannot write %s\n", first.c_str());
        return 1;
    }
    const double midnight = *LocalMidnight(kDay);
    RecordStore store;
    std::mt19937 random(7);
    int events = 0;
    {
        RecordStore::Session session = store.Open(db);
        for (int hour = 0; hour < kHours; ++hour) {
            for (int camera = 0; camera < kCameras; ++camera) {
                char name[64];
                std::snprintf(name, sizeof name, "%02d0000 #%d.avi", hour, camera + 1);
                const std::string path = folder + name;
                std::filesystem::copy_file(first, path);
                const RecordingSource source{"摄像头 " + std::to_string(camera + 1), camera,
                                             midnight + hour * 3600.0};
                const auto id = session.Db().InsertRecording(path, &source);
                std::vector<ActivitySecond> seconds;
                seconds.reserve(kFileSeconds);
                // Two stretches of activity an hour; every third hour's second one runs into
                // the next file.
                const int a = static_cast<int>(random() % 1500);
                const int b =
                    hour % 3 == 0 ? kFileSeconds - 8 : 1800 + static_cast<int>(random() % 1500);
                for (int s = 0; s < kFileSeconds; ++s) {
                    const bool active = (s >= a && s < a + 12) || (s >= b && s < b + 20);
                    seconds.push_back({*id, s, active ? 2.5 : 0.2, 0, active ? 3.5 : 0.03});
                }
                session.Db().InsertActivity(seconds);
                events += 2;
            }
        }
    }
    std::filesystem::remove(first);
    std::printf("%d recordings, %d seconds of activity, about %d stretches of activity\n",
                kCameras * kHours, kCameras * kHours * kFileSeconds, events);

    std::vector<double> open;
    std::vector<double> loaded;
    std::vector<double> details;
    std::vector<double> nextFile;
    std::vector<double> nextCamera;
    size_t found = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        CRecordingsDlg dlg(store, db);
        dlg.resize(1200, 900);
        dlg.show();
        QTest::qWaitFor([&] { return dlg.Listed(); }, 120000);
        dlg.Timeline()->grab();  // painted with every file in place
        open.push_back(Ms(start));
        const size_t recordings = dlg.Day().Recordings().size();
        QTest::qWaitFor(
            [&] {
                size_t with = 0;
                for (const DayRecording& r : dlg.Day().Recordings()) {
                    with += r.track ? 1 : 0;
                }
                return with == recordings && !dlg.Events().empty();
            },
            120000);
        dlg.Timeline()->grab();
        loaded.push_back(Ms(start));
        QTest::qWaitFor(
            [&] {
                for (const DayRecording& r : dlg.Day().Recordings()) {
                    if (dlg.Details(r.entry.id) == nullptr) {
                        return false;
                    }
                }
                return true;
            },
            120000);
        details.push_back(Ms(start));
        found = dlg.Events().size();

        // 下一事件 from the end of an hour whose next event lies in the camera's next file.
        const RecordingDay& day = dlg.Day();
        for (const bool all : {false, true}) {
            dlg.SetAllCameras(all);
            const DayCamera& camera = day.Cameras()[static_cast<size_t>(run) % kCameras];
            const size_t hour = 3 * static_cast<size_t>(run % 7) + 1;
            const size_t index = camera.recordings[hour];
            dlg.PlayRecording(index, kFileSeconds - 1, false);
            QTest::qWaitFor(
                [&] {
                    return !dlg.Player()->ShownImage().isNull() &&
                           std::abs(dlg.Player()->ShownTime() - (kFileSeconds - 1)) < 1;
                },
                20000);
            const qint64 before = dlg.Player()->ShownImage().cacheKey();
            const auto jump = Clock::now();
            const auto from = dlg.Current();
            dlg.JumpToEvent(1);
            const auto target = dlg.Current();
            const double at = dlg.Player()->Position();
            // Until the event's picture is on the screen.
            QTest::qWaitFor(
                [&] {
                    const QImage& shown = dlg.Player()->ShownImage();
                    return !shown.isNull() && shown.cacheKey() != before &&
                           std::abs(dlg.Player()->ShownTime() - at) < 0.5;
                },
                20000);
            (all ? nextCamera : nextFile).push_back(Ms(jump));
            if (run == 0) {
                std::printf("  %s: from %s to %s at %.0f s\n", all ? "all cameras" : "one camera",
                            day.Recordings()[*from].entry.path.substr(folder.size()).c_str(),
                            day.Recordings()[*target].entry.path.substr(folder.size()).c_str(), at);
            }
        }
    }
    std::printf("day timeline of %d cameras x %d hours, %zu events (%d runs, median / worst):\n",
                kCameras, kHours, found, runs);
    std::printf("  opened and painted with every file:   %.0f / %.0f ms\n", Median(open),
                *std::max_element(open.begin(), open.end()));
    std::printf("  every activity in, events painted:    %.0f / %.0f ms\n", Median(loaded),
                *std::max_element(loaded.begin(), loaded.end()));
    std::printf("  every thumbnail and file length in:   %.0f / %.0f ms\n", Median(details),
                *std::max_element(details.begin(), details.end()));
    std::printf("  next event in the camera's next file: %.0f / %.0f ms\n", Median(nextFile),
                *std::max_element(nextFile.begin(), nextFile.end()));
    std::printf("  next event of any camera:             %.0f / %.0f ms\n", Median(nextCamera),
                *std::max_element(nextCamera.begin(), nextCamera.end()));
    return 0;
}
