// `warden --web-password` as an administrator uses it over ssh: no display, the password from a
// pipe or typed twice at a terminal that does not show it, and only its hash in the settings.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include <chrono>
#include <string>

#include "support/Spawn.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"
#include "web/PasswordHash.h"
#include "web/WebSettings.h"

namespace {

using namespace std::chrono_literals;

// The program in a folder of its own, so it runs portable with its settings there.
std::string CopyProgram(const TempDir& dir) {
    const std::string program = dir.File("Warden");
    QFile::copy(WARDEN_BUILD_DIR "/Warden", QString::fromStdString(program));
    ::chmod(program.c_str(), 0755);
    WriteFileText(dir.File("Warden.ini"), "[main]\nfps=8\n");
    return program;
}

struct PipedRun {
    std::string input;
    int exitCode;
    bool stored;
};

}  // namespace

TEST(WebPasswordCommand, StoresOnlyTheHashOfWhatThePipeGives) {
    const PipedRun runs[] = {
        {"secret pass 1\n", 0, true},
        {"geheim 秘密\r\nsecond line\n", 0, true},  // the first line, without its end
        {"no line end", 0, true},
        {"\n", 1, false},  // empty
        {"", 1, false},    // nothing at all
    };
    for (const PipedRun& r : runs) {
        SCOPED_TRACE(r.input);
        TempDir dir;
        const std::string program = CopyProgram(dir);
        ToolSession tool("env",
                         {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program, "--web-password"});
        ASSERT_TRUE(tool.Started());
        tool.Write(r.input);
        tool.CloseInput();
        const auto ending = tool.WaitFinished(60s);
        ASSERT_TRUE(ending);
        EXPECT_TRUE(ending->exited);
        EXPECT_EQ(ending->code, r.exitCode);
        const std::string ini = ReadFileText(dir.File("Warden.ini"));
        const web::WebSettings web = web::WebSettings::Load(dir.File("Warden.ini"));
        EXPECT_EQ(web::IsPasswordHash(web.passwordHash), r.stored);
        if (r.stored) {
            const std::string password = r.input.substr(0, r.input.find_first_of("\r\n"));
            EXPECT_TRUE(web::VerifyPassword(web.passwordHash, password));
            EXPECT_EQ(ini.find(password), std::string::npos);
            EXPECT_FALSE(web.enabled);  // setting the password does not switch the page on
        }
        EXPECT_NE(ini.find("fps=8"), std::string::npos);  // the rest stays
    }
}

TEST(WebPasswordCommand, AtATerminalAsksTwiceWithoutEcho) {
    TempDir dir;
    const std::string program = CopyProgram(dir);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    platform::UniqueFd terminal(master);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    platform::UniqueFd slave(::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave);
    const pid_t pid = SpawnProgram({"env", "-u", "DISPLAY", program, "--web-password"},
                                   {slave.get(), slave.get(), slave.get()});
    ASSERT_GT(pid, 0);
    slave.Close();

    std::string screen;
    const auto readUntil = [&](const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            char buffer[256];
            if (::poll(&p, 1, 200) == 1) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                screen.append(buffer, static_cast<size_t>(n));
            }
        }
        return screen.find(text) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("新的远程查看密码：")) << screen;
    ASSERT_EQ(::write(master, "typed-secret\n", 13), 13);
    ASSERT_TRUE(readUntil("再输入一次：")) << screen;
    ASSERT_EQ(::write(master, "typed-secret\n", 13), 13);
    EXPECT_TRUE(readUntil("远程查看的密码已保存")) << screen;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(screen.find("typed-secret"), std::string::npos) << screen;
    EXPECT_TRUE(web::VerifyPassword(web::WebSettings::Load(dir.File("Warden.ini")).passwordHash,
                                    "typed-secret"));
}
