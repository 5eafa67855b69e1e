#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <optional>
#include <string>

#include "shell/Settings.h"
#include "support/DesktopSession.h"
#include "support/ProgramRun.h"

// The built program as a user meets it: a child process on a private X display with a window
// manager that draws frames and, where asked, a system tray.

namespace {

constexpr int kWaitMs = 20000;
constexpr int kExitMs = 15000;
const char* const kQuietStart = "[main]\nssdevdlg=0\n";

QRect SavedRectangle(const ProgramRun& run) {
    const std::string ini = run.Ini();
    const int left = ReadIniInt(ini, "window", "left", 0);
    const int top = ReadIniInt(ini, "window", "top", 0);
    return QRect(QPoint(left, top), QPoint(ReadIniInt(ini, "window", "right", 0) - 1,
                                           ReadIniInt(ini, "window", "bottom", 0) - 1));
}

// The program's one managed window, once there is one.
unsigned long MainWindowOf(const DesktopSession& desktop, const ProgramRun& run) {
    const auto windows = desktop.ClientWindowsOf(run.Pid());
    return windows.size() == 1 ? windows.front() : 0;
}

// Waits until the main window's frame, as the window manager draws it, meets `wanted`; the last
// frame seen is left in `frame` (none while the window is not framed).
bool WaitForFrame(const DesktopSession& desktop, const ProgramRun& run,
                  const std::function<bool(const QRect&)>& wanted, std::optional<QRect>& frame) {
    return QTest::qWaitFor(
        [&] {
            const unsigned long window = MainWindowOf(desktop, run);
            frame = window != 0 ? desktop.FrameOf(window) : std::nullopt;
            return frame && wanted(*frame);
        },
        kWaitMs);
}

std::string SignalName(int sig) {
    return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
}

}  // namespace

TEST(ProgramOnADesktop, EveryTerminationSignalEndsItInEveryVisibilityState) {
    DesktopSession plain({.windowManager = true, .tray = false});
    if (!plain.IsUp()) {
        GTEST_SKIP() << plain.Problem();
    }
    DesktopSession withTray({.windowManager = true, .tray = true});
    if (!withTray.IsUp()) {
        GTEST_SKIP() << withTray.Problem();
    }
    struct State {
        const char* name;
        const DesktopSession& desktop;
        std::string settings;
        // True once the program shows itself as this state asks.
        std::function<bool(const DesktopSession&, const ProgramRun&)> reached;
    };
    auto windowIn = [](const char* state) {
        return [state](const DesktopSession& desktop, const ProgramRun& run) {
            const unsigned long window = MainWindowOf(desktop, run);
            return window != 0 && desktop.WindowState(window) == state;
        };
    };
    const State states[] = {
        {"shown", plain, kQuietStart, windowIn("Normal")},
        {"shown with a tray", withTray, kQuietStart, windowIn("Normal")},
        // Without a tray a window asked to hide starts minimised, so it stays reachable.
        {"minimised for want of a tray", plain, std::string(kQuietStart) + "[auto]\nhide=1\n",
         windowIn("Iconic")},
        {"hidden in the tray", withTray, std::string(kQuietStart) + "[auto]\nhide=1\n",
         [](const DesktopSession& desktop, const ProgramRun& run) {
             return desktop.ClientWindowsOf(run.Pid()).empty();
         }},
    };
    for (const State& state : states) {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(state.name) + ", " + SignalName(sig));
            ProgramRun run(state.settings);
            ASSERT_TRUE(run.Start(state.desktop.Environment()));
            ASSERT_TRUE(run.WaitUntilWatchingSignals()) << run.Output().toStdString();
            const bool reached =
                QTest::qWaitFor([&] { return state.reached(state.desktop, run); }, kWaitMs);
            EXPECT_TRUE(reached) << "the program never showed itself as " << state.name;
            run.Signal(sig);
            ASSERT_TRUE(run.WaitForExit(kExitMs)) << "still running after the signal";
            EXPECT_TRUE(run.ExitedNormally());
            EXPECT_EQ(run.ExitCode(), 0);
            // The shutdown sequence ran: the rectangle was written.
            EXPECT_GT(SavedRectangle(run).width(), 0);
        }
    }
}

TEST(ProgramOnADesktop, WindowKeepsItsRememberedSizeOverRestarts) {
    DesktopSession desktop({.windowManager = true});
    if (!desktop.IsUp()) {
        GTEST_SKIP() << desktop.Problem();
    }
    const QSize remembered(800, 600);
    std::string settings =
        std::string(kQuietStart) + "[window]\nleft=100\ntop=100\nright=900\nbottom=700\n";
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ProgramRun run(settings);
        ASSERT_TRUE(run.Start(desktop.Environment()));
        // The file holds the outer rectangle: the frame the window manager draws is part of it.
        std::optional<QRect> frame;
        const bool framed = WaitForFrame(
            desktop, run, [&](const QRect& f) { return f.size() == remembered; }, frame);
        run.Signal(SIGTERM);
        ASSERT_TRUE(run.WaitForExit(kExitMs));
        const QRect saved = SavedRectangle(run);
        EXPECT_TRUE(framed) << "outer size on screen "
                            << (frame ? std::to_string(frame->width()) + "x" +
                                            std::to_string(frame->height())
                                      : std::string("unknown"));
        EXPECT_EQ(saved.size(), remembered) << "saved " << saved.width() << "x" << saved.height();
        if (saved.size() != remembered) {
            break;  // every further round would only grow on
        }
        settings = ReadFileText(run.Ini());
    }
}

TEST(ProgramOnADesktop, HugeRememberedRectangleKeepsTheWholeFrameOnTheScreen) {
    DesktopSession desktop({.windowManager = true});
    if (!desktop.IsUp()) {
        GTEST_SKIP() << desktop.Problem();
    }
    const QRect screen(0, 0, DesktopSession::kWidth, DesktopSession::kHeight);
    ProgramRun run(std::string(kQuietStart) +
                   "[window]\nleft=-100000\ntop=-100000\nright=100000\nbottom=100000\n");
    ASSERT_TRUE(run.Start(desktop.Environment()));
    std::optional<QRect> frame;
    const bool onScreen = WaitForFrame(
        desktop, run, [&](const QRect& f) { return screen.contains(f); }, frame);
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(kExitMs));
    ASSERT_TRUE(frame.has_value()) << "the window was never framed";
    EXPECT_TRUE(onScreen) << "frame at " << frame->x() << "," << frame->y() << " " << frame->width()
                          << "x" << frame->height();
    EXPECT_EQ(SavedRectangle(run), screen);
}

TEST(ProgramOnADesktop, StartedUnderNohupHangupStaysIgnored) {
    // No display needed: the program runs on the offscreen platform here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    ProgramRun run(kQuietStart);
    ASSERT_TRUE(run.Start(env, /*ignoreHangup=*/true));
    ASSERT_TRUE(run.WaitUntilWatchingSignals()) << run.Output().toStdString();
    EXPECT_TRUE(run.Ignores(SIGHUP));
    EXPECT_FALSE(run.Catches(SIGHUP));
    EXPECT_TRUE(run.Catches(SIGINT));
    run.Signal(SIGHUP);
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(kExitMs));
    EXPECT_TRUE(run.ExitedNormally());
    EXPECT_EQ(run.ExitCode(), 0);
}

TEST(ProgramOnADesktop, StartedOutsideADesktopSessionItTakesARuntimeFolderQuietly) {
    DesktopSession desktop({.windowManager = false});
    if (!desktop.IsUp()) {
        GTEST_SKIP() << desktop.Problem();
    }
    TempDir tmp;
    QProcessEnvironment env = desktop.Environment();
    env.insert("XDG_RUNTIME_DIR", "");  // as under su, cron or a bare X server
    env.insert("TMPDIR", QString::fromStdString(tmp.Path()));
    ProgramRun run(kQuietStart);
    ASSERT_TRUE(run.Start(env));
    ASSERT_TRUE(run.WaitUntilWatchingSignals()) << run.Output().toStdString();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(kExitMs));
    const QString output = run.Output();
    EXPECT_TRUE(output.contains("warden.app info: Warden starts")) << output.toStdString();
    EXPECT_TRUE(output.contains("warden.app info: Warden ends")) << output.toStdString();
    // The folder Qt would fall back to is taken quietly, private to the user.
    EXPECT_FALSE(output.contains("XDG_RUNTIME_DIR")) << output.toStdString();
    const QStringList runtime =
        QDir(QString::fromStdString(tmp.Path())).entryList({"runtime-*"}, QDir::Dirs);
    ASSERT_EQ(runtime.size(), 1);
    EXPECT_EQ(QFileInfo(QString::fromStdString(tmp.Path()) + runtime[0]).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
}
