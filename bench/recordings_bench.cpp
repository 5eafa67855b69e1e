// How fast the recordings window opens with a large database: 10,000 recordings (eight cameras,
// a file an hour, 52 days) with the newest day's activity, from constructing the window to its
// first paint with the list filled.
//
// With --oversized N: the memory a day of N recordings of 8176x8176 pictures takes, listed,
// played and sought in (resident memory before, after and at its peak).
//
//   cmake --build build --target benchmarks
//   QT_QPA_PLATFORM=offscreen ./build/bench/recordings_bench [recordings]
//   QT_QPA_PLATFORM=offscreen ./build/bench/recordings_bench --oversized 4

#include <QApplication>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "recordings/RecordDb.h"
#include "support/HostileRecordings.h"
#include "ui/RecordingPlayer.h"
#include "ui/RecordingsDlg.h"

namespace {

long RssKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + key.size());
        }
    }
    return 0;
}

int Oversized(int count) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/20261216/";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string db = dir.path().toStdString() + "/video.db";
    RecordStore store;
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + std::to_string(100000 + i) + " #1.avi";
        if (!WriteOversizedRecording(path)) {
            std::fprintf(stderr, "ffmpeg could not write %s\n", path.c_str());
            return 1;
        }
        store.Open(db).Db().InsertRecording(path);
    }
    const long before = RssKb("VmRSS");
    CRecordingsDlg window(store, db);
    window.show();
    QTest::qWaitFor([&] { return window.Details(count) != nullptr; }, 60000);
    const long listed = RssKb("VmRSS");
    for (int row = 0; row < count; ++row) {
        window.PlayRow(row);
        window.Player()->SeekTo(0.25);
        QTest::qWait(300);
    }
    std::printf(
        "a day of %d recordings of 8176x8176 pictures: resident %.1f MB before the window, "
        "%.1f MB listed, %.1f MB after playing and seeking in each, peak %.1f MB\n",
        count, before / 1024.0, listed / 1024.0, RssKb("VmRSS") / 1024.0, RssKb("VmHWM") / 1024.0);
    std::printf("the player says: %s\n", window.Player()->ShownMessage().toStdString().c_str());
    return 0;
}

// Recording `index` of `count`, oldest first, counted back from the newest day, which is full.
std::string Name(const std::string& folder, int index, int count) {
    const int back = count - 1 - index;
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 16 - back / (24 * 8);  // mktime brings it into range
    day.tm_hour = 12;
    std::mktime(&day);
    char text[160];
    std::snprintf(text, sizeof text, "%s/%04d%02d%02d/%02d0000 #%d.avi", folder.c_str(),
                  day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, 23 - back / 8 % 24,
                  8 - back % 8);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--oversized") == 0) {
        return Oversized(argc > 2 ? std::max(1, std::atoi(argv[2])) : 4);
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    const std::string db = dir.path().toStdString() + "/video.db";
    RecordStore store;
    {
        RecordStore::Session session = store.Open(db);
        session.Db().Exec("BEGIN;");
        std::vector<ActivitySecond> seconds;
        for (int i = 0; i < count; ++i) {
            const auto id = session.Db().InsertRecording(Name(dir.path().toStdString(), i, count));
            // The newest day, the one the window lists first, has its activity.
            if (id && i >= count - 24 * 8) {
                for (int s = 0; s < 3600; ++s) {
                    seconds.push_back({*id, s, (s % 600 < 30) ? 6.0 : 0.3, s % 900 < 10 ? 1 : 0});
                }
            }
        }
        session.Db().Exec("COMMIT;");
        session.Db().InsertActivity(seconds);
    }
    const auto started = std::chrono::steady_clock::now();
    CRecordingsDlg window(store, db);
    window.show();
    QTest::qWaitFor([&] { return window.Listed(); }, 60000);
    QApplication::processEvents();
    const double shown =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf(
        "recordings window, %d recordings: listed in %.1f ms, open and painted in %.1f ms "
        "(%d rows for the newest day)\n",
        count, window.LastListTime().count() / 1000.0, shown, window.Table()->rowCount());
    return 0;
}
