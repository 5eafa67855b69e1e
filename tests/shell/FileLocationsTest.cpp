#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>

#include <filesystem>
#include <string>

#include "platform/ProgramDir.h"
#include "shell/AutoRun.h"
#include "shell/FileLocations.h"
#include "shell/Settings.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/XdgSandbox.h"

using testsupport::XdgSandbox;

namespace {

void MakeLink(const std::string& target, const std::string& link) {
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_symlink(target, link);
}

}  // namespace

TEST(FileLocations, AWritableFolderIsPortableUnlessMarkedInstalled) {
    TempDir dir;
    EXPECT_FALSE(IsInstalledProgram(dir.Path()));
    EXPECT_FALSE(DecideFileLocations(dir.Path()).installed);
    WriteFileText(dir.File(kInstalledMarker), "installed\n");
    EXPECT_TRUE(IsInstalledProgram(dir.Path()));
    EXPECT_TRUE(DecideFileLocations(dir.Path()).installed);
    // Only a file marks it: a folder of that name does not.
    TempDir other;
    ASSERT_TRUE(TempDir::MakeFolder(other.File(kInstalledMarker)));
    EXPECT_FALSE(IsInstalledProgram(other.Path()));
}

TEST(FileLocations, AFolderTheUserCannotWriteIsInstalled) {
    if (::geteuid() == 0) {
        // The superuser writes anywhere a mount allows: the folder is a read-only mount.
        ScopedMount mount(ScopedMount::Kind::kTmpfs, 1);
        if (!mount.Mounted()) {
            GTEST_SKIP() << "cannot mount a file system here: " << mount.Error();
        }
        const std::string folder = mount.Root() + "/";
        EXPECT_FALSE(IsInstalledProgram(folder));
        ASSERT_EQ(::mount(nullptr, mount.Root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                  0);
        EXPECT_TRUE(IsInstalledProgram(folder));
        return;
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    EXPECT_TRUE(IsInstalledProgram(dir.Path()));
    ::chmod(dir.Path().c_str(), 0755);
}

TEST(FileLocations, PortableKeepsEverythingBesideTheProgram) {
    const FileLocations portable;
    EXPECT_EQ(portable.ConfigFolder("/opt/w/"), "/opt/w/");
    EXPECT_EQ(portable.DataFolder("/opt/w/"), "/opt/w/");
    EXPECT_EQ(portable.SaveRoot("/opt/w/"), "/opt/w/");
}

TEST(FileLocations, InstalledUsesTheUsersFolders) {
    struct Case {
        const char* name;
        const char* userDirs;  // user-dirs.dirs, or null
        bool homeVideos;       // ~/Videos exists
        const char* saveRoot;  // under the sandbox root
    };
    const Case cases[] = {
        {"videos folder of user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/影片\"\n", true, "/home/影片/"},
        {"~/Videos when nothing names one", nullptr, true, "/home/Videos/"},
        {"videos disabled, ~/Videos exists", "XDG_VIDEOS_DIR=\"$HOME\"\n", true, "/home/Videos/"},
        {"the data folder when there is no videos folder", nullptr, false, "/data/Warden/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XdgSandbox sandbox;
        sandbox.Env().Unset("XDG_VIDEOS_DIR");
        if (c.userDirs) {
            testsupport::WriteTextFile(sandbox.ConfigHome() + "/user-dirs.dirs", c.userDirs);
        }
        if (c.homeVideos) {
            ASSERT_TRUE(TempDir::MakeFolder(sandbox.Root() + "/home/Videos"));
        }
        const FileLocations where = InstalledLocations("/usr/lib/warden/");
        EXPECT_TRUE(where.installed);
        EXPECT_EQ(where.configDir, sandbox.ConfigHome() + "/Warden/");
        EXPECT_EQ(where.dataDir, sandbox.DataHome() + "/Warden/");
        EXPECT_EQ(where.saveRoot, sandbox.Root() + c.saveRoot);
        EXPECT_EQ(where.ConfigFolder("/usr/lib/warden/"), where.configDir);
        EXPECT_EQ(where.DataFolder("/usr/lib/warden/"), where.dataDir);
        EXPECT_EQ(where.SaveRoot("/usr/lib/warden/"), where.saveRoot);

        EXPECT_TRUE(MakeLocationFolders(where));
        EXPECT_TRUE(std::filesystem::is_directory(where.configDir));
        EXPECT_TRUE(std::filesystem::is_directory(where.dataDir));
    }
}

TEST(FileLocations, LauncherIsTheNameOnTheSearchPathOrThePathBesideTheInstallation) {
    // A fake installation whose lib/warden/ program is this test program, through a link.
    TempDir prefix;
    const std::string programDir = prefix.File("lib/warden/");
    MakeLink(platform::ExecutablePath(), programDir + "Warden");
    MakeLink("../lib/warden/Warden", prefix.File("bin/warden"));
    TempDir elsewhere;
    MakeLink("/bin/true", elsewhere.File("warden"));
    TempDir empty;

    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"found on the search path", empty.Path() + ":" + prefix.File("bin"), "warden"},
        {"another warden first on the search path", elsewhere.Path() + ":" + prefix.File("bin"),
         prefix.File("bin/warden")},
        {"not on the search path", empty.Path(), prefix.File("bin/warden")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedEnv env;
        env.Set("PATH", c.path);
        EXPECT_EQ(LauncherCommand(programDir), c.expected);
    }
    // Without a launcher beside it, a desktop entry runs the program by its own path.
    TempDir bare;
    testsupport::ScopedEnv env;
    env.Set("PATH", empty.Path());
    EXPECT_EQ(LauncherCommand(bare.Path()), "");
}

// The settings object of an installed program, with its files in a sandboxed home.
class InstalledSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved = g_settings;
        sandbox.Env().Unset("XDG_VIDEOS_DIR");
        g_settings.m_strAppDir = "/usr/lib/warden/";
        g_settings.m_locations = InstalledLocations(g_settings.m_strAppDir);
        ASSERT_TRUE(MakeLocationFolders(g_settings.m_locations));
    }
    void TearDown() override { g_settings = m_saved; }

    XdgSandbox sandbox;
    CAppSettings m_saved;
};

TEST_F(InstalledSettingsTest, SettingsAndDefaultSaveFolderLiveInTheUsersFolders) {
    g_settings.Load();
    EXPECT_EQ(g_settings.m_strIniPath, sandbox.ConfigHome() + "/Warden/Warden.ini");
    const std::string saveFolder = sandbox.DataHome() + "/Warden/监控录像/";
    EXPECT_EQ(g_settings.m_strSavePath, saveFolder);
    EXPECT_FALSE(std::filesystem::exists(saveFolder));  // made when it is first needed
    EXPECT_EQ(GetDefaultSaveFolder(), saveFolder);
    EXPECT_TRUE(std::filesystem::is_directory(saveFolder));

    g_settings.m_nFps = 12;
    g_settings.Save();
    CAppSettings again;
    again.m_strAppDir = g_settings.m_strAppDir;
    again.m_locations = g_settings.m_locations;
    again.Load();
    EXPECT_EQ(again.m_nFps, 12);
}

TEST_F(InstalledSettingsTest, AVideosFolderThatIsNotThereYetIsMadeWithItsParents) {
    testsupport::WriteTextFile(sandbox.ConfigHome() + "/user-dirs.dirs",
                               "XDG_VIDEOS_DIR=\"$HOME/new/Videos\"\n");
    g_settings.m_locations = InstalledLocations(g_settings.m_strAppDir);
    const std::string expected = sandbox.Root() + "/home/new/Videos/监控录像/";
    EXPECT_EQ(GetDefaultSaveFolder(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(InstalledSettingsTest, LogOnEntryRunsTheLauncher) {
    g_settings.m_locations.launcher = "warden";
    ASSERT_EQ(SetAutoRun("Warden", "/auto", 1), 0);
    std::string file = SystemAutoRunFile("Warden");
    if (!std::filesystem::exists(file)) {
        file = UserAutoRunFile("Warden");
    }
    const std::string text = ReadFileText(file);
    EXPECT_NE(text.find("Exec=\"warden\" /auto\n"), std::string::npos) << text;
    SetAutoRun("Warden", "/auto", 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(InstalledSettingsTest, AnUnwritableSettingsFileIsReportedOnce) {
    g_settings.Load();
    // A folder where the file should be: neither read nor replaced, whoever runs the test.
    ASSERT_TRUE(TempDir::MakeFolder(g_settings.m_strIniPath));
    std::vector<std::string> reports;
    g_settings.m_onIniUnwritable = [&](const std::string& file) { reports.push_back(file); };
    EXPECT_FALSE(WriteIniInt(g_settings.m_strIniPath, "main", "fps", 5));
    EXPECT_FALSE(WriteIniString(g_settings.m_strIniPath, "main", "savepath", "/x/"));
    g_settings.Save();
    EXPECT_EQ(reports, std::vector<std::string>{g_settings.m_strIniPath});
    EXPECT_EQ(g_settings.m_nIniUnwritable, 1);

    // Another file failing is no news about the settings file.
    TempDir other;
    ASSERT_TRUE(TempDir::MakeFolder(other.File("x.ini")));
    g_settings.m_nIniUnwritable = 0;
    EXPECT_FALSE(WriteIniInt(other.File("x.ini"), "main", "fps", 5));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(g_settings.m_nIniUnwritable, 0);
}
