#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/Settings.h"
#include "shell/SettingsWriter.h"
#include "support/TempDir.h"

namespace {

// A settings object whose program directory is a fresh temporary folder.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.m_strAppDir = dir.Path();
        ini = dir.File("Warden.ini");
    }

    TempDir dir;
    CAppSettings settings;
    std::string ini;
};

}  // namespace

TEST_F(SettingsTest, DefaultsWithoutFileAndNoFileCreated) {
    settings.Load();
    EXPECT_EQ(settings.m_strIniPath, ini);
    EXPECT_EQ(settings.m_strSavePath, dir.Path());
    EXPECT_EQ(settings.m_nUseSkin, 1);
    EXPECT_EQ(settings.m_nFps, 8);
    EXPECT_EQ(settings.m_nRows, 0);
    EXPECT_EQ(settings.m_nCols, 0);
    EXPECT_EQ(settings.m_nShowDevDlg, 1);
    EXPECT_EQ(settings.m_nTimeLabel, 1);
    EXPECT_EQ(settings.m_nTopmost, 0);
    EXPECT_EQ(settings.m_nWinTop, 0);
    EXPECT_EQ(settings.m_nWinLeft, 0);
    EXPECT_EQ(settings.m_nWinRight, 0);
    EXPECT_EQ(settings.m_nWinBottom, 0);
    EXPECT_EQ(settings.m_nAutoRun, 0);
    EXPECT_EQ(settings.m_nAutoHide, 0);
    EXPECT_EQ(settings.m_nAutoRecord, 0);
    EXPECT_EQ(settings.m_nFaceDetect, 1);
    EXPECT_EQ(settings.m_nSegmentHours, 1);
    EXPECT_FALSE(PathExists(ini));
}

TEST_F(SettingsTest, ConstructorDefaultsBeforeLoad) {
    const CAppSettings fresh;
    EXPECT_EQ(fresh.m_strAppDir, GetAppDir());
    EXPECT_EQ(fresh.m_nAutoRun, 0);
    EXPECT_EQ(fresh.m_nAutoHide, 0);
    EXPECT_EQ(fresh.m_nAutoRecord, 0);
    EXPECT_EQ(fresh.m_nFaceDetect, 1);
    EXPECT_EQ(fresh.m_nWinTop + fresh.m_nWinLeft + fresh.m_nWinRight + fresh.m_nWinBottom, 0);
}

TEST_F(SettingsTest, LoadReadsEveryKey) {
    WriteFileText(ini,
                  "[main]\nsavepath=/srv/rec/\nuseskin=0\nfps=15\nrow=2\ncol=3\nssdevdlg=0\n"
                  "tmlabel=1\ntopmost=7\nrinterval=0\n[window]\ntop=-5\nleft=-10\nright=790\n"
                  "bottom=600\n[auto]\nrun=1\nhide=1\nrecord=1\n[detect]\nface=0\n");
    settings.Load();
    EXPECT_EQ(settings.m_strSavePath, "/srv/rec/");
    EXPECT_EQ(settings.m_nUseSkin, 0);
    EXPECT_EQ(settings.m_nFps, 15);
    EXPECT_EQ(settings.m_nRows, 2);
    EXPECT_EQ(settings.m_nCols, 3);
    EXPECT_EQ(settings.m_nShowDevDlg, 0);
    EXPECT_EQ(settings.m_nTimeLabel, 1);
    EXPECT_EQ(settings.m_nTopmost, 7);
    EXPECT_EQ(settings.m_nSegmentHours, 0);
    EXPECT_EQ(settings.m_nWinTop, -5);
    EXPECT_EQ(settings.m_nWinLeft, -10);
    EXPECT_EQ(settings.m_nWinRight, 790);
    EXPECT_EQ(settings.m_nWinBottom, 600);
    EXPECT_EQ(settings.m_nAutoRun, 1);
    EXPECT_EQ(settings.m_nAutoHide, 1);
    EXPECT_EQ(settings.m_nAutoRecord, 1);
    EXPECT_EQ(settings.m_nFaceDetect, 0);
}

TEST_F(SettingsTest, SaveWritesEveryKeyInOrder) {
    settings.Load();
    settings.m_strSavePath = "/srv/监控/";
    settings.m_nWinLeft = -8;
    settings.Save();
    EXPECT_EQ(ReadFileText(ini),
              "[main]\nsavepath=/srv/监控/\nuseskin=1\nfps=8\nrow=0\ncol=0\nssdevdlg=1\n"
              "tmlabel=1\ntopmost=0\nrinterval=1\n"
              "[window]\ntop=0\nleft=-8\nright=0\nbottom=0\n"
              "[auto]\nrun=0\nhide=0\nrecord=0\n"
              "[detect]\nface=1\n");
    CAppSettings again;
    again.m_strAppDir = dir.Path();
    again.Load();
    EXPECT_EQ(again.m_strSavePath, "/srv/监控/");
    EXPECT_EQ(again.m_nWinLeft, -8);
}

TEST_F(SettingsTest, SaveKeepsHandWrittenKeys) {
    WriteFileText(ini, "[camera]\nsize0=1280x720\n[main]\nfps=4\n; mine\n");
    settings.Load();
    settings.Save();
    const std::string text = ReadFileText(ini);
    EXPECT_NE(text.find("[camera]\nsize0=1280x720\n"), std::string::npos);
    EXPECT_NE(text.find("; mine\n"), std::string::npos);
    EXPECT_EQ(ReadIniString(ini, "camera", "size0", "640x480"), "1280x720");
}

TEST_F(SettingsTest, TimeLabelAbsentReadsAsTheLoopPrintsIt) {
    // Without the key the loop prints labels; saving the settings must not turn them off.
    settings.Load();
    EXPECT_EQ(settings.m_nTimeLabel, 1);
    EXPECT_EQ(ReadIniInt(ini, "main", "tmlabel", 1), 1);
    settings.Save();
    EXPECT_EQ(ReadIniInt(ini, "main", "tmlabel", 0), 1);
}

TEST_F(SettingsTest, SavePathAbsentReadsDifferentlyInObjectAndWindow) {
    settings.Load();
    EXPECT_EQ(settings.m_strSavePath, dir.Path());
    EXPECT_EQ(ReadIniString(ini, "main", "savepath", ""), "");
    EXPECT_EQ(ReadIniString(ini, "main", "savepath", nullptr), "");
}

TEST_F(SettingsTest, FirstWriteCreatesFileWithOnlyThatKey) {
    EXPECT_TRUE(WriteIniInt(ini, "window", "left", -30));
    EXPECT_EQ(ReadFileText(ini), "[window]\nleft=-30\n");
    EXPECT_EQ(ReadIniInt(ini, "window", "left", 0), -30);
}

TEST_F(SettingsTest, StringsAreCutAt519Bytes) {
    WriteIniString(ini, "main", "savepath", std::string(10 * 1024, 'a'));
    EXPECT_EQ(ReadIniString(ini, "main", "savepath", ""), std::string(519, 'a'));
    EXPECT_EQ(ReadIniString(ini, "x", "y", std::string(600, 'd').c_str()), std::string(519, 'd'));

    // A character that would straddle the limit is left out whole, keeping the text valid.
    const std::string chinese = std::string(517, 'a') + "监控";
    WriteIniString(ini, "main", "savepath", chinese);
    EXPECT_EQ(ReadIniString(ini, "main", "savepath", ""), std::string(517, 'a'));
    const std::string fits = std::string(516, 'a') + "监";
    WriteIniString(ini, "main", "savepath", fits + "x");
    EXPECT_EQ(ReadIniString(ini, "main", "savepath", ""), fits);
}

TEST_F(SettingsTest, UnwritableFileFailsSilentlyAndKeepsContent) {
    WriteFileText(ini, "[main]\nfps=8\n");
    ::chmod(ini.c_str(), 0444);
    settings.Load();
    settings.m_nFps = 30;
    settings.Save();
    EXPECT_FALSE(WriteIniInt(ini, "main", "fps", 30));
    EXPECT_EQ(ReadFileText(ini), "[main]\nfps=8\n");
}

TEST_F(SettingsTest, FileFromAWindowsEditorIsReadAndKeptAsItIs) {
    // A byte-order mark and CRLF line ends, as common Windows editors write.
    WriteFileText(ini, "\xEF\xBB\xBF[main]\r\nfps=12\r\n[window]\r\nleft=5\r\n");
    settings.Load();
    EXPECT_EQ(settings.m_nFps, 12);
    EXPECT_EQ(settings.m_nWinLeft, 5);
    WriteIniInt(ini, "main", "row", 2);
    EXPECT_EQ(ReadFileText(ini), "\xEF\xBB\xBF[main]\r\nfps=12\r\nrow=2\r\n[window]\r\nleft=5\r\n");
}

TEST_F(SettingsTest, SectionReadAtOnceCutsLikeSingleReads) {
    const std::string longValue(600, 'v');
    WriteFileText(ini, "[sources]\nsource0=" + longValue + "\nname0=Door\n");
    const CIniSection section(ini, "sources");
    EXPECT_TRUE(section.Has("SOURCE0"));
    EXPECT_FALSE(section.Has("source1"));
    EXPECT_EQ(section.ReadString("source0", ""), ReadIniString(ini, "sources", "source0", ""));
    EXPECT_EQ(section.ReadString("source0", "").size(), kIniValueMax);
    EXPECT_EQ(section.ReadString("name0", "x"), "Door");
    EXPECT_EQ(section.ReadString("name1", "x"), "x");
    EXPECT_EQ(section.ReadString("name1", nullptr), "");
}

TEST(SettingsPaths, ProgramDirectoryEndsWithSlash) {
    const std::string dir = GetAppDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir, QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString() + "/");
}

TEST(SettingsPaths, DefaultSaveFolderIsCreatedBesideProgram) {
    const std::string expected = GetAppDir() + "监控录像/";
    QDir(QString::fromStdString(expected)).removeRecursively();
    EXPECT_EQ(GetDefaultSaveFolder(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(GetDefaultSaveFolder(), expected);  // an existing folder is kept
}

TEST_F(SettingsTest, QuickChangesLandInTheFileInTheOrderMade) {
    WriteFileText(ini, "[main]\nfps=8\n; mine\n");
    settings.Load();
    // More changes than the writer queues at once: none may be dropped or overtaken.
    constexpr int kChanges = 3 * static_cast<int>(SettingsWriter::kBound);
    for (int i = 1; i <= kChanges; ++i) {
        settings.Change(SettingsChange().Set("main", "fps", i).Set("window", "left", -i));
    }
    settings.Change(SettingsChange().Set("main", "row", 2));
    settings.Change(SettingsChange().Set("main", "row", 3).Set("main", "col", 4));
    // The object holds every change at once, before the file does.
    EXPECT_EQ(settings.m_nFps, kChanges);
    EXPECT_EQ(settings.m_nRows, 3);
    settings.Flush();
    EXPECT_EQ(ReadFileText(ini), "[main]\nfps=" + std::to_string(kChanges) +
                                     "\n; mine\nrow=3\ncol=4\n[window]\nleft=-" +
                                     std::to_string(kChanges) + "\n");
}

// A disk that never answers: a flush gives up and says so, and the writer's end leaves the
// stuck write behind instead of holding the program's end; the write still finishes on its own.
TEST(SettingsWriterTest, ADiskThatNeverAnswersHoldsUpNeitherAFlushNorTheEnd) {
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        SettingsWriter writer;
        writer.Post([released, finished] {
            while (!released->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            finished->store(true);
            return true;
        });
        EXPECT_FALSE(writer.Flush(std::chrono::milliseconds(50)));
    }
    EXPECT_FALSE(finished->load());
    released->store(true);
    for (int i = 0; i < 2000 && !finished->load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finished->load());
}

TEST(SettingsWriterTest, AFlushWaitsForEveryWriteQueuedBeforeIt) {
    std::vector<int> order;
    std::mutex mutex;
    SettingsWriter writer(2);
    for (int i = 0; i < 6; ++i) {
        writer.Post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            return true;
        });
    }
    ASSERT_TRUE(writer.Flush(std::chrono::seconds(60)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(SettingsTest, AChangeIsToldToListenersAndAnswersWithoutTheFile) {
    settings.Load();
    std::vector<std::string> told;
    const int id = settings.Listen([&](const SettingsChange& change) {
        told.push_back(change.Touches("detect", "face") ? "face" : change.Describe());
    });
    settings.Change(SettingsChange().Set("detect", "face", 0).Set("detect", "eventshare", 25));
    // Edited by hand meanwhile: the object goes on with what it read and changed.
    settings.Flush();
    WriteFileText(ini, "[detect]\nface=1\neventshare=99\n[main]\nfps=3\n");
    settings.Change(SettingsChange().Set("notify", "camera0", 1));
    settings.Unlisten(id);
    settings.Change(SettingsChange().Set("notify", "camera1", 1));
    settings.Flush();
    EXPECT_EQ(told, (std::vector<std::string>{"face", "[notify] camera0"}));
    EXPECT_EQ(settings.m_nFaceDetect, 0);
    EXPECT_EQ(settings.Int("detect", "eventshare", 10), 25);
    EXPECT_EQ(settings.m_nFps, 8);
    EXPECT_EQ(settings.Int("notify", "camera1", 0), 1);
    // The file takes each change over its own text, so the hand's other lines stay.
    EXPECT_EQ(ReadFileText(ini),
              "[detect]\nface=1\neventshare=99\n[main]\nfps=3\n[notify]\ncamera0=1\ncamera1=1\n");
}

TEST(SettingsFileRefusing, ChangesWrittenLaterAreReportedOnceAndKeptInTheObject) {
    TempDir dir;
    const CAppSettings saved = g_settings;
    g_settings.m_strAppDir = dir.Path();
    g_settings.m_nIniUnwritable = 0;
    g_settings.Load();
    // A folder where the file should be: neither read nor replaced, whoever runs the test.
    ASSERT_TRUE(TempDir::MakeFolder(g_settings.m_strIniPath));
    std::mutex mutex;
    std::vector<std::string> reports;
    g_settings.m_onIniUnwritable = [&](const std::string& file) {
        std::lock_guard lock(mutex);
        reports.push_back(file);
    };
    // As the window's start-up and a monitoring start write: nobody waits for the file.
    EXPECT_TRUE(g_settings.Change(SettingsChange().Set("main", "savepath", dir.Path())));
    EXPECT_TRUE(g_settings.Change(SettingsChange().Set("main", "row", 2).Set("main", "col", 2)));
    EXPECT_FALSE(
        g_settings.Change(SettingsChange().Set("main", "fps", 5), CAppSettings::Write::kNow));
    g_settings.Flush();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(reports, std::vector<std::string>{g_settings.m_strIniPath});
    }
    EXPECT_EQ(g_settings.m_nIniUnwritable, 1);
    EXPECT_EQ(g_settings.m_strSavePath, dir.Path());
    EXPECT_EQ(g_settings.m_nRows, 2);
    EXPECT_EQ(g_settings.m_nFps, 5);
    struct stat st {};
    ASSERT_EQ(::stat(g_settings.m_strIniPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    g_settings.m_onIniUnwritable = nullptr;
    g_settings = saved;
    g_settings.m_nIniUnwritable = 0;
}
