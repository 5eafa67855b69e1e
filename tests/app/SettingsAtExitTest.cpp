// The settings the program writes behind its window's back (the save folder found at start-up,
// the window's place at the end) are in the file once the process has ended.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "shell/Settings.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Whether the process catches the signal, from /proc: it then is up to its window.
bool Catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (sig - 1)) & 1u;
        }
    }
    return false;
}

// Waits for the child's end; false when it is still running after the limit.
bool Reaped(pid_t pid, std::chrono::seconds limit, int& status) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

TEST(SettingsAtExit, WritesLeftToTheWriterAreInTheFileWhenTheProcessHasEnded) {
    TempDir dir;
    TempDir home;
    const std::string program = dir.File("Warden");
    ASSERT_TRUE(QFile::copy(WARDEN_BUILD_DIR "/Warden", QString::fromStdString(program)));
    ::chmod(program.c_str(), 0755);
    // No save folder yet and no camera selection: the start writes the default folder.
    WriteFileText(dir.File("Warden.ini"), "[main]\nssdevdlg=0\n; kept\n");

    const pid_t pid = SpawnProgram({"env", "QT_QPA_PLATFORM=offscreen", "HOME=" + home.Path(),
                                    "XDG_CONFIG_HOME=" + home.File("config"),
                                    "XDG_DATA_HOME=" + home.File("data"), program, "/auto"},
                                   {});
    ASSERT_GT(pid, 0);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!Catches(pid, SIGTERM) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(Catches(pid, SIGTERM)) << "the program did not come up";
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!Reaped(pid, 60s, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string ini = dir.File("Warden.ini");
    EXPECT_EQ(ReadIniString(ini, "main", "savepath", ""), dir.File("监控录像/"));
    EXPECT_GT(ReadIniInt(ini, "window", "right", 0), ReadIniInt(ini, "window", "left", 0));
    EXPECT_GT(ReadIniInt(ini, "window", "bottom", 0), ReadIniInt(ini, "window", "top", 0));
    const std::string text = ReadFileText(ini);
    EXPECT_NE(text.find("ssdevdlg=0\n; kept\n"), std::string::npos) << text;
}
