#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ProgramDir.h"
#include "shell/AutoRun.h"
#include "support/XdgSandbox.h"

namespace {

using Argv = std::vector<std::string>;

struct ToolResult {
    int exitCode = -1;
    std::string output;
};

ToolResult RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(30000)) {
        result.output = "did not run";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll().toStdString();
    return result;
}

void ExpectValidEntry(const std::string& file) {
    const ToolResult r = RunTool("desktop-file-validate", {QString::fromStdString(file)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
}

size_t FilesIn(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

std::string Doubled(const std::string& path) {
    std::string out;
    for (const char c : path) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

class AutoRunTest : public ::testing::Test {
  protected:
    std::string SystemFile() const { return sandbox.ConfigDir() + "/autostart/Warden.desktop"; }
    std::string UserFile() const { return sandbox.ConfigHome() + "/autostart/Warden.desktop"; }

    // Makes the system-wide folder unwritable, even for an administrator: a file in the way.
    void BlockSystemFolder() {
        testsupport::WriteTextFile(sandbox.Root() + "/blocker", "");
        sandbox.Env().Set("XDG_CONFIG_DIRS", sandbox.Root() + "/blocker/xdg");
    }

    testsupport::XdgSandbox sandbox;
};

TEST_F(AutoRunTest, EnableWritesTheSystemWideEntry) {
    EXPECT_EQ(SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 1), 0);
    EXPECT_EQ(SystemAutoRunFile("Warden"), SystemFile());
    EXPECT_EQ(testsupport::ReadTextFile(SystemFile()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Warden\n"
              "Exec=\"/opt/warden/Warden\" /auto\n"
              "Terminal=false\n");
    EXPECT_FALSE(testsupport::FileExists(UserFile()));
    ExpectValidEntry(SystemFile());
}

TEST_F(AutoRunTest, EnableAgainKeepsOneEntry) {
    SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 1);
    const std::string first = testsupport::ReadTextFile(SystemFile());
    EXPECT_EQ(SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 1), 0);
    EXPECT_EQ(testsupport::ReadTextFile(SystemFile()), first);
    EXPECT_EQ(FilesIn(sandbox.ConfigDir() + "/autostart"), 1u);
}

TEST_F(AutoRunTest, DisableRemovesTheEntry) {
    SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 1);
    ASSERT_TRUE(testsupport::FileExists(SystemFile()));
    EXPECT_EQ(SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 0), 0);
    EXPECT_FALSE(testsupport::FileExists(SystemFile()));
}

TEST_F(AutoRunTest, DisablingAMissingEntryDoesNothing) {
    EXPECT_EQ(SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 0), 0);
    EXPECT_FALSE(testsupport::FileExists(sandbox.ConfigDir() + "/autostart"));
    EXPECT_FALSE(testsupport::FileExists(sandbox.ConfigHome() + "/autostart"));
}

TEST_F(AutoRunTest, UnwritableSystemFolderFallsBackToTheUsersFolder) {
    BlockSystemFolder();
    EXPECT_EQ(SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 1), 0);
    EXPECT_TRUE(testsupport::FileExists(UserFile()));
    ExpectValidEntry(UserFile());
    EXPECT_EQ(SetAutoRunFor("/opt/warden/Warden", "Warden", "/auto", 0), 0);
    EXPECT_FALSE(testsupport::FileExists(UserFile()));
}

TEST_F(AutoRunTest, NamesOutsideTheFolderAreRefused) {
    for (const char* name : {"", ".", "..", "../escaped", "a/b"}) {
        EXPECT_EQ(SetAutoRunFor("/opt/warden/Warden", name, "/auto", 1), 0);
    }
    EXPECT_EQ(FilesIn(sandbox.ConfigDir()), 0u);
    EXPECT_EQ(FilesIn(sandbox.Root()), 6u) << "only the sandbox's own folders";
}

TEST_F(AutoRunTest, RunsTheRunningProgram) {
    SetAutoRun("Warden", "/auto", 1);
    const std::string text = testsupport::ReadTextFile(SystemFile());
    EXPECT_NE(text.find("Exec=\"" + platform::ExecutablePath() + "\" /auto\n"), std::string::npos)
        << text;
}

// Every path is registered exactly: the entry validates, and a desktop launcher started from it
// runs that very file with "/auto" as its only argument.
TEST_F(AutoRunTest, ExecutablePathsAreRegisteredExactly) {
    const std::vector<std::string> folders{
        "with space",         "dq\"quote'single",   "dollar $HOME ${X}", "tick `id` $(id)",
        "semi;amp&pipe|lt<",  "new\nline\ttab",     "监控 软件",         "percent 100% %u %%",
        "back\\slash \\\\ x", "~star*what?#hash()",
    };
    const QString gio = QStandardPaths::findExecutable("gio");
    const std::string record = sandbox.Root() + "/argv.rec";
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string exe = sandbox.Root() + "/" + folder + "/Warden";
        testsupport::WriteArgvRecorder(exe, record);
        // GLib checks that the program exists before undoing "%%"; a decoy at the doubled
        // path lets it load the entry, and the record shows which of the two it ran.
        if (folder.find('%') != std::string::npos) {
            testsupport::WriteArgvRecorder(Doubled(exe), record);
        }
        ASSERT_EQ(SetAutoRunFor(exe, "Warden", "/auto", 1), 0);
        ExpectValidEntry(SystemFile());
        if (gio.isEmpty()) {
            continue;
        }
        std::remove(record.c_str());
        const ToolResult launch = RunTool(gio, {"launch", QString::fromStdString(SystemFile())});
        ASSERT_EQ(launch.exitCode, 0) << launch.output;
        ASSERT_TRUE(testsupport::WaitForFile(record));
        EXPECT_EQ(testsupport::ReadArgvRecord(record), (Argv{exe, "/auto"}));
    }
    if (gio.isEmpty()) {
        GTEST_SKIP() << "gio is not installed; entries were validated but not launched";
    }
}

TEST_F(AutoRunTest, ArgumentsStayOneArgument) {
    const std::string exe = sandbox.Root() + "/bin/Warden";
    const std::string record = sandbox.Root() + "/argv.rec";
    testsupport::WriteArgvRecorder(exe, record);
    const std::string args = "/auto \"x\" $y `z`; 中";
    SetAutoRunFor(exe, "Warden", args, 1);
    ExpectValidEntry(SystemFile());
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty()) {
        GTEST_SKIP() << "gio is not installed";
    }
    ASSERT_EQ(RunTool(gio, {"launch", QString::fromStdString(SystemFile())}).exitCode, 0);
    ASSERT_TRUE(testsupport::WaitForFile(record));
    EXPECT_EQ(testsupport::ReadArgvRecord(record), (Argv{exe, args}));
}

}  // namespace
