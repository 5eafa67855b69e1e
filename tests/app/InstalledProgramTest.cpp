#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopEntry.h"
#include "shell/Settings.h"
#include "support/DesktopSession.h"
#include "support/ExternalTool.h"
#include "support/InstalledTree.h"
#include "support/TempDir.h"

// The program as a package installs it: a read-only tree under a prefix, started through its
// launcher by a user with a private home.

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 30000;

// Who runs the program. The superuser may write into any folder, read-only or not, so when the
// tests run as root the program runs as "nobody", for whom the tree is as read-only as /usr is
// for any user.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switchTo = false;
};

std::optional<Account> ProgramAccount() {
    if (::geteuid() != 0) {
        return Account{::geteuid(), ::getegid(), false};
    }
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) {
        return std::nullopt;
    }
    return Account{pw->pw_uid, pw->pw_gid, true};
}

// A home of the program's own with its XDG folders, owned by the account that runs it.
class PrivateHome {
  public:
    explicit PrivateHome(const Account& account) {
        ::chmod(m_dir.Path().c_str(), 0755);
        for (const char* sub : {"home", "config", "data", "runtime"}) {
            fs::create_directories(m_dir.File(sub));
            if (account.switchTo) {
                ::chown(m_dir.File(sub).c_str(), account.uid, account.gid);
            }
        }
        ::chmod(Runtime().c_str(), 0700);
        // The system-wide configuration folder is as read-only for the user as /etc/xdg is.
        fs::create_directories(m_dir.File("etc-xdg"));
        ::chmod(SystemConfig().c_str(), 0555);
    }

    std::string Home() const { return m_dir.File("home"); }
    std::string Config() const { return m_dir.File("config"); }
    std::string Data() const { return m_dir.File("data"); }
    std::string Runtime() const { return m_dir.File("runtime"); }
    std::string SystemConfig() const { return m_dir.File("etc-xdg"); }

    std::string Ini() const { return Config() + "/Warden/Warden.ini"; }
    std::string LogOnEntry() const { return Config() + "/autostart/Warden.desktop"; }
    std::string Database() const { return Data() + "/Warden/video.db"; }
    std::string SaveFolder() const { return Data() + "/Warden/监控录像/"; }

    // Writes a file as the account would have it.
    void Write(const std::string& path, const std::string& text, const Account& account) {
        fs::create_directories(fs::path(path).parent_path());
        WriteFileText(path, text);
        if (account.switchTo) {
            for (fs::path p = path; p.string().size() > m_dir.Path().size(); p = p.parent_path()) {
                ::chown(p.c_str(), account.uid, account.gid);
            }
        }
    }

  private:
    TempDir m_dir;
};

// One run of the installed program through bin/warden.
class InstalledRun {
  public:
    // base: the environment to start from; without a display the program runs offscreen.
    InstalledRun(const InstalledTree& tree, const PrivateHome& home, const Account& account,
                 QProcessEnvironment env = OffscreenEnvironment()) {
        for (const char* name :
             {"XDG_VIDEOS_DIR", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "DBUS_SESSION_BUS_ADDRESS"}) {
            env.remove(name);
        }
        env.insert("HOME", QString::fromStdString(home.Home()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.Config()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(home.Data()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.Runtime()));
        env.insert("XDG_CONFIG_DIRS", QString::fromStdString(home.SystemConfig()));
        env.insert("PATH", QString::fromStdString(tree.Prefix() + "/bin:/usr/bin:/bin"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(QString::fromStdString(home.Home()));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (account.switchTo) {
            m_process.setChildProcessModifier([account] {
                // Only async-signal-safe calls between fork and exec.
                if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 ||
                    ::setuid(account.uid) != 0) {
                    ::_exit(126);
                }
            });
        }
        m_process.start(QString::fromStdString(tree.Prefix() + "/bin/warden"), {});
    }

    static QProcessEnvironment OffscreenEnvironment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    ~InstalledRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    // Waits until the log has the text; false when the program ended or time ran out first.
    bool WaitForLog(const std::string& text) {
        return QTest::qWaitFor(
                   [&] {
                       Collect();
                       return m_log.find(text) != std::string::npos ||
                              m_process.state() == QProcess::NotRunning;
                   },
                   kWaitMs) &&
               m_log.find(text) != std::string::npos;
    }

    // Ends it as a log-out does; true when it ended by itself with status 0.
    bool Stop() {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        const bool ended = m_process.waitForFinished(kWaitMs);
        Collect();
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    const std::string& Log() {
        Collect();
        return m_log;
    }

    qint64 Pid() const { return m_process.processId(); }

  private:
    void Collect() { m_log += m_process.readAll().toStdString(); }

    QProcess m_process;
    std::string m_log;
};

std::vector<std::string> Recordings(const PrivateHome& home) {
    const ToolResult r = RunTool("sqlite3", {QString::fromStdString(home.Database()),
                                             "SELECT filename FROM video ORDER BY id"});
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        rows.push_back(r.out.substr(start, end - start));
        start = end == std::string::npos ? r.out.size() : end + 1;
    }
    return rows;
}

std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(InstalledProgram, KeepsEverythingItWritesInTheUsersFoldersOverRestarts) {
    const std::optional<Account> account = ProgramAccount();
    if (!account) {
        GTEST_SKIP() << "no unprivileged account \"nobody\" to run the program as";
    }
    struct Case {
        const char* name;
        bool marked;  // the installation's marker beside the program
    };
    // Installed either way: by the marker the install rules put there, or because the user
    // cannot write the program folder.
    for (const Case& c :
         {Case{"marked installed", true}, Case{"read-only program folder", false}}) {
        SCOPED_TRACE(c.name);
        InstalledTree tree;
        ASSERT_EQ(tree.Problem(), "");
        ASSERT_TRUE(tree.UseSkinFixture());
        if (!c.marked) {
            ASSERT_TRUE(fs::remove(tree.ProgramDir() + "Warden.installed"));
        }
        ASSERT_TRUE(tree.MakeReadOnly());
        const std::vector<std::string> installed = FilesUnder(tree.Prefix());

        PrivateHome home(*account);
        home.Write(home.Ini(), "[main]\nssdevdlg=0\n[sources]\nsource0=testpattern\n", *account);

        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("run " + std::to_string(round));
            InstalledRun run(tree, home, *account);
            ASSERT_TRUE(run.WaitForLog("opened " + home.SaveFolder())) << run.Log();
            QTest::qWait(1500);  // a few pictures into the file
            ASSERT_TRUE(run.Stop()) << run.Log();
            const std::string& log = run.Log();
            EXPECT_NE(log.find("Warden starts installed in " + tree.ProgramDir()),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("settings file " + home.Ini()), std::string::npos);
            EXPECT_NE(log.find("recordings database " + home.Database()), std::string::npos);
            EXPECT_EQ(log.find("cannot write"), std::string::npos) << log;

            // Settings: the default save folder found at the first start, the window's place.
            EXPECT_EQ(ReadIniString(home.Ini(), "main", "savepath", ""), home.SaveFolder());
            EXPECT_GT(ReadIniInt(home.Ini(), "window", "right", 0), 0);
            EXPECT_EQ(ReadIniString(home.Ini(), "sources", "source0", ""), "testpattern");

            // One recording a run, listed oldest first, none lost.
            const std::vector<std::string> rows = Recordings(home);
            ASSERT_EQ(rows.size(), static_cast<size_t>(round));
            for (const std::string& row : rows) {
                EXPECT_EQ(row.rfind(home.SaveFolder(), 0), 0u) << row;
                std::error_code ec;
                EXPECT_GT(fs::file_size(row, ec), 0u) << row;
            }
            // Nothing was written into the installation.
            EXPECT_EQ(FilesUnder(tree.Prefix()), installed);
        }
    }
}

TEST(InstalledProgram, TreeHasTheLauncherMenuEntryIconsAndMetadata) {
    InstalledTree tree;
    ASSERT_EQ(tree.Problem(), "");
    const std::string share = tree.Prefix() + "/share/";
    const std::string id = WARDEN_APP_ID;

    EXPECT_EQ(fs::read_symlink(tree.Prefix() + "/bin/warden"), "../lib/warden/Warden");
    for (const char* file : {"Warden", "libFacet.so", "faceS_20_20.xml", "help.html", "readme.html",
                             "TakePhoto.wav", "Warden.installed"}) {
        EXPECT_TRUE(fs::is_regular_file(tree.ProgramDir() + file)) << file;
    }

    const std::string entry = share + "applications/" + id + ".desktop";
    const ToolResult validated = RunTool("desktop-file-validate", {QString::fromStdString(entry)});
    EXPECT_TRUE(validated.finished);
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
    EXPECT_EQ(validated.out, "");
    const std::string text = ReadFileText(entry);
    EXPECT_NE(text.find("\nExec=warden\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTryExec=warden\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + id + "\n"), std::string::npos) << text;

    const std::string metainfo = share + "metainfo/" + id + ".metainfo.xml";
    const ToolResult checked =
        RunTool("appstreamcli", {"validate", "--no-net", QString::fromStdString(metainfo)});
    if (!checked.finished && checked.exitCode == -1) {
        ADD_FAILURE() << "appstreamcli is not installed (package appstream)";
    } else {
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    }

    const std::string icons = share + "icons/hicolor/";
    EXPECT_TRUE(fs::is_regular_file(icons + "scalable/apps/" + id + ".svg"));
    for (const int size : {48, 128, 256}) {
        const std::string png =
            icons + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + id + ".png";
        EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(size, size)) << png;
    }
}

TEST(InstalledProgram, LogOnEntryFromTheOptionsRunsTheLauncherAndOutlivesARestart) {
    const std::optional<Account> account = ProgramAccount();
    if (!account) {
        GTEST_SKIP() << "no unprivileged account \"nobody\" to run the program as";
    }
    DesktopSession desktop({.windowManager = true});
    if (!desktop.IsUp()) {
        GTEST_SKIP() << desktop.Problem();
    }
    if (!desktop.Run("xdotool", {"version"})) {
        GTEST_SKIP() << "xdotool is not installed: nothing can type into the options dialog";
    }
    InstalledTree tree;
    ASSERT_EQ(tree.Problem(), "");
    ASSERT_TRUE(tree.UseSkinFixture());
    ASSERT_TRUE(tree.MakeReadOnly());
    PrivateHome home(*account);
    // Log-on start is on in the settings: confirming the options writes the entry.
    home.Write(home.Ini(), "[main]\nssdevdlg=0\n[auto]\nrun=1\n[sources]\nsource0=testpattern\n",
               *account);

    {
        InstalledRun run(tree, home, *account, desktop.Environment());
        ASSERT_TRUE(run.WaitForLog("monitoring 1 cameras")) << run.Log();
        unsigned long window = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto windows = desktop.ClientWindowsOf(run.Pid());
            window = windows.size() == 1 ? windows.front() : 0;
            return window != 0;
        }));
        const QString id = QString::number(window);
        ASSERT_TRUE(desktop.Run("xdotool", {"windowactivate", "--sync", id}));
        // 设置(&S), its first item 选项, then 确定 and the box about the entry that follows it.
        ASSERT_TRUE(desktop.Run("xdotool", {"key", "--clearmodifiers", "alt+s"}));
        QTest::qWait(300);
        ASSERT_TRUE(desktop.Run("xdotool", {"key", "Return"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.ClientWindowsOf(run.Pid()).size() > 1; }))
            << "the options dialog did not open";
        const bool written = QTest::qWaitFor(
            [&] {
                if (fs::exists(home.LogOnEntry())) {
                    return true;
                }
                desktop.Run("xdotool", {"key", "Return"});
                QTest::qWait(500);
                return false;
            },
            kWaitMs);
        ASSERT_TRUE(written) << run.Log();
        // The window goes on until the dialog and the box are gone.
        QTest::qWaitFor([&] { return desktop.ClientWindowsOf(run.Pid()).size() == 1; });
        ASSERT_TRUE(run.Stop()) << run.Log();
    }
    EXPECT_FALSE(fs::exists(home.SystemConfig() + "/autostart/Warden.desktop"));
    const std::string entry = ReadFileText(home.LogOnEntry());
    const auto exec = platform::desktop::ReadEntryValue(home.LogOnEntry(), "Exec");
    ASSERT_TRUE(exec.has_value()) << entry;
    EXPECT_EQ(platform::desktop::SplitExec(*exec), (std::vector<std::string>{"warden", "/auto"}))
        << entry;

    // A restart (as the log-on entry makes) keeps the entry and the setting as they were.
    InstalledRun again(tree, home, *account);
    ASSERT_TRUE(again.WaitForLog("monitoring 1 cameras")) << again.Log();
    ASSERT_TRUE(again.Stop()) << again.Log();
    EXPECT_EQ(ReadFileText(home.LogOnEntry()), entry);
    EXPECT_EQ(ReadIniInt(home.Ini(), "auto", "run", 0), 1);
}
