// How long the main window's event loop is held up while a station works: the real window with
// two test-pattern cameras, its save folder, database and settings file on an ext4 disk of its
// own (a loop device; needs root), and a timer every 5 ms that records how late it fires.
//
//   cmake --build build --target event_loop_bench
//   QT_QPA_PLATFORM=offscreen ./build/bench/event_loop_bench [--busy-disk]
//
// --busy-disk keeps another writer busy on the same disk throughout (1 MiB writes, each forced
// to the disk), as a backup or a copy would, so every fsync waits its turn.
//
// Phases, each watched on its own: monitoring starts; a segment ends and the files rotate; the
// disk runs low and the oldest recordings are deleted; photos with the photo sound; the options
// are saved; monitoring stops. For each it prints the longest stall (the timer's worst
// lateness) and how many stalls passed 50 ms.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/StreamSourceSettings.h"
#include "platform/MessageBox.h"
#include "platform/TickCount.h"
#include "platform/TrayAvailability.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "support/ExternalTool.h"
#include "support/ScopedMount.h"
#include "support/ScriptedV4l2Device.h"
#include "support/TempDir.h"
#include "ui/WardenDlg.h"

namespace {

constexpr int kProbeMs = 5;
constexpr double kStallMs = 50.0;

uint32_t RealTick() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A timer that fires every few milliseconds and keeps, per phase, how late it came.
class StallProbe {
  public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Fired(); });
        m_clock.start();
        m_timer.start(kProbeMs);
    }

    void Phase(const char* name) {
        m_phases.push_back({name, 0.0, 0});
        m_last = m_clock.nsecsElapsed();
    }

    void Print() const {
        std::printf("%-24s %14s %14s\n", "phase", "longest stall", "stalls >50 ms");
        double worst = 0;
        for (const Result& r : m_phases) {
            std::printf("%-24s %11.1f ms %14d\n", r.name, r.worstMs, r.over);
            worst = std::max(worst, r.worstMs);
        }
        std::printf("%-24s %11.1f ms\n", "all phases", worst);
    }

  private:
    struct Result {
        const char* name;
        double worstMs;
        int over;
    };

    void Fired() {
        const qint64 now = m_clock.nsecsElapsed();
        const double late = (now - m_last) / 1e6 - kProbeMs;
        m_last = now;
        if (m_phases.empty()) {
            return;
        }
        Result& r = m_phases.back();
        r.worstMs = std::max(r.worstMs, late);
        if (late > kStallMs) {
            ++r.over;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<Result> m_phases;
};

// Runs the event loop for a while, or until `done` says so.
void RunFor(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Runs `work` from the event loop, as a handler would.
void Post(std::function<void()> work) {
    QTimer::singleShot(0, qApp, std::move(work));
}

void WriteZeros(const std::string& path, long long megabytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, '\0');
    for (long long i = 0; i < megabytes; ++i) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

long long FreeMegabytes(const std::string& path) {
    const ToolResult r = RunTool("df", {"--output=avail", "-B1M", QString::fromStdString(path)});
    const auto line = r.out.find('\n');
    return line == std::string::npos ? 0 : std::atoll(r.out.c_str() + line + 1);
}

// Rewrites a 32 MiB file on the disk in 1 MiB steps, each forced to the disk, until stopped.
std::jthread BusyWriter(const std::string& path) {
    return std::jthread([path](std::stop_token stop) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            return;
        }
        const std::string block(1 << 20, 'x');
        for (off_t i = 0; !stop.stop_requested(); i = (i + 1) % 32) {
            if (::pwrite(fd, block.data(), block.size(), i * (1 << 20)) < 0) {
                break;
            }
            ::fdatasync(fd);
        }
        ::close(fd);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    UseStreamSourcesFromSettings();
    ScopedMount disk(ScopedMount::Kind::kExt4Loop, 600);
    if (!disk.Mounted()) {
        std::fprintf(stderr, "no ext4 loop disk: %s\n", disk.Error().c_str());
        return 1;
    }
    const std::string root = disk.Root() + "/";
    const std::string program = root + "program/";
    const std::string save = root + "save/";
    const std::string old = root + "old/";
    for (const std::string& folder : {program, save, old}) {
        ::mkdir(folder.c_str(), 0755);
    }
    RunTool("cp", {WARDEN_BUILD_DIR "/TakePhoto.wav", QString::fromStdString(program)});
    g_strAppDir = program;
    g_settings.m_strAppDir = program;
    g_settings.m_strIniPath = program + "Warden.ini";
    WriteFileText(g_settings.m_strIniPath, "[main]\nsavepath=" + save +
                                               "\nssdevdlg=0\n[sources]\nsource0=testpattern\n"
                                               "source1=testpattern\n");
    g_settings.m_strSavePath = save;
    g_settings.m_nShowDevDlg = 0;
    g_settings.m_nAutoHide = 0;
    g_settings.m_nTopmost = 0;
    g_settings.m_nRows = 0;
    g_settings.m_nCols = 0;
    g_settings.m_nFps = 8;
    g_settings.m_nSegmentHours = 1;
    g_settings.m_nFaceDetect = 0;
    platform::SetMessageBoxResponder(
        [](const platform::MessageBoxRequest&) { return platform::kIdOk; });
    platform::SetTrayAvailability(true);
    // The segment's clock can be moved on by an hour.
    std::atomic<uint32_t> offset{0};
    platform::SetTickSource([&offset] { return RealTick() + offset.load(); });

    // Old recordings the reclamation will find, oldest first, in the database beside the program.
    std::string sql = std::string(kRecordDbSchema);
    for (int i = 0; i < 4; ++i) {
        const std::string file = old + "old" + std::to_string(i) + ".avi";
        WriteZeros(file, 60);
        sql += "insert into video(filename) values('" + file + "');";
    }
    const ToolResult entered = RunTool(
        "sqlite3", {QString::fromStdString(program + "video.db"), QString::fromStdString(sql)});
    if (entered.exitCode != 0) {
        std::fprintf(stderr, "cannot enter the old recordings: %s\n", entered.err.c_str());
        return 1;
    }

    std::jthread busy;
    if (argc > 1 && std::string_view(argv[1]) == "--busy-disk") {
        busy = BusyWriter(root + "busy");
        RunFor(500);
    }

    ScriptedV4l2Device noMachineCameras;
    StallProbe probe;
    auto dlg = std::make_unique<CWardenDlg>(std::vector<std::string>{"Warden"});
    // The window takes its program folder from the program; the bench's is on the loop disk.
    g_strAppDir = program;
    g_settings.m_strAppDir = program;
    g_settings.m_strIniPath = program + "Warden.ini";
    dlg->resize(900, 600);
    dlg->show();
    dlg->OnInitDialog();
    RunFor(1000);

    probe.Phase("start");
    Post([&] { dlg->StartMonitoringUnattended("the bench"); });
    RunFor(4000);

    probe.Phase("segment rotation");
    offset.fetch_add(3600u * 1000u);
    Post([&] { dlg->OnTimer(kTimerSegment); });
    RunFor(4000);

    // Leave 40 MB free, below the low mark of a tenth of the disk; each tick deletes one.
    const long long fill = FreeMegabytes(root) - 40;
    WriteZeros(root + "filler", std::max(0LL, fill));
    std::printf("free before reclamation: %lld MB\n", FreeMegabytes(root));
    probe.Phase("reclamation");
    Post([&] { dlg->OnTimer(kTimerReclaim); });
    RunFor(5000);
    std::printf("free after reclamation: %lld MB\n", FreeMegabytes(root));

    probe.Phase("photos with sound");
    for (int i = 0; i < 3; ++i) {
        Post([&] { dlg->OnCommand(ID_TAKE_PHOTO); });
        RunFor(1000);
    }

    probe.Phase("options saved");
    for (int i = 0; i < 3; ++i) {
        Post([] { g_settings.Save(); });
        RunFor(500);
    }

    probe.Phase("stop");
    Post([&] { dlg->OnCommand(ID_STOP_MONITOR); });
    RunFor(20000, [&] { return dlg->Run().m_bCaptureStopped.load() == 1; });
    RunFor(500);

    probe.Phase("idle");
    RunFor(1000);
    probe.Print();
    busy = {};
    dlg.reset();
    platform::SetTickSource(nullptr);
    return 0;
}
