#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QTest>

#include <string>
#include <vector>

#include "support/CameraTestFiles.h"
#include "support/DesktopSession.h"
#include "support/ExternalTool.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

// A log-on start that nobody attends: the program must record without anyone answering a box.

namespace {

constexpr int kWaitMs = 60000;

// The recordings of camera n (numbered from 1) in every day folder of the save folder.
std::vector<std::string> RecordingsOf(const std::string& save, int n) {
    std::vector<std::string> found;
    const QString suffix = QString(" #%1.avi").arg(n);
    const QDir root(QString::fromStdString(save));
    for (const QString& day : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir folder(root.filePath(day));
        for (const QString& name : folder.entryList({"*" + suffix}, QDir::Files, QDir::Name)) {
            found.push_back(folder.filePath(name).toStdString());
        }
    }
    return found;
}

long long SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// True once camera n has a recording that grows.
bool Records(const std::string& save, int n) {
    return QTest::qWaitFor(
        [&] {
            const auto files = RecordingsOf(save, n);
            if (files.empty()) {
                return false;
            }
            const long long before = SizeOf(files.back());
            QTest::qWait(700);
            return before > 0 && SizeOf(files.back()) > before;
        },
        kWaitMs);
}

}  // namespace

TEST(LogOnStart, RecordsAtOnceBehindUnansweredBoxesAndAMissingCameraJoinsWhenItAppears) {
    DesktopSession desktop({.windowManager = true, .tray = true});
    if (!desktop.IsUp()) {
        GTEST_SKIP() << desktop.Problem();
    }
    TempDir media;
    const std::string save = media.File("save/");
    ASSERT_TRUE(TempDir::MakeFolder(save));
    const std::string missing = media.File("entrance.avi");
    // Hidden behind the tray, the skin library without its entry (its box is shown), a file
    // source that is not there yet (its box is shown too), and the test pattern.
    ProgramRun run("[main]\nsavepath=" + save + "\n[auto]\nrecord=1\nhide=1\n[sources]\nsource0=" +
                       missing + "\nname0=Entrance\nsource1=testpattern\n",
                   ProgramRun::Skin::kAsBuilt);
    ASSERT_TRUE(run.Start(desktop.Environment(), false, {"/auto"}));

    // Nobody answers anything: the test pattern records all the same.
    ASSERT_TRUE(Records(save, 2)) << run.Output().toStdString();
    EXPECT_TRUE(RecordingsOf(save, 1).empty());

    // The camera appears: it joins with a recording of its own, in the running segment.
    ASSERT_TRUE(WriteTestVideo(missing, cv::Size(160, 120), 50, 25.0));
    ASSERT_TRUE(Records(save, 1)) << run.Output().toStdString();
    EXPECT_EQ(RecordingsOf(save, 2).size(), 1u);

    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(15000));
    const std::vector<std::string> files = {RecordingsOf(save, 1).front(),
                                            RecordingsOf(save, 2).front()};
    for (const std::string& file : files) {
        EXPECT_FALSE(DecodeFrames(file).empty()) << file;
    }
    const ToolResult rows = RunTool("sqlite3", {QString::fromStdString(run.Folder() + "video.db"),
                                                "SELECT filename FROM video ORDER BY id;"});
    EXPECT_EQ(rows.out, files[1] + "\n" + files[0] + "\n");
    // Both files are named after the same segment start.
    EXPECT_EQ(files[0].substr(0, files[0].size() - 6), files[1].substr(0, files[1].size() - 6));
}
