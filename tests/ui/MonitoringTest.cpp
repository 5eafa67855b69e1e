#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "MainWindowFixture.h"
#include "camera/CameraDS.h"
#include "camera/StreamSource.h"
#include "monitor/CameraSession.h"
#include "monitor/Grid.h"
#include "platform/StatusBar.h"
#include "platform/TickCount.h"
#include "shell/MessageIds.h"
#include "support/CameraTestFiles.h"
#include "support/ExternalTool.h"
#include "support/FakeCamera.h"
#include "support/MjpegHttpServer.h"
#include "support/MonitorTestSupport.h"
#include "support/VideoReadBack.h"
#include "ui/PreviewCell.h"
#include "ui/PreviewDlg.h"
#include "ui/ToolBarDlg.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> FilesIn(const std::string& folder, const QString& pattern = "*") {
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder)).entryList({pattern}, QDir::Files, QDir::Name)) {
        names.push_back(name.toStdString());
    }
    return names;
}

std::string Sqlite(const std::string& db, const std::string& sql) {
    const ToolResult r =
        RunTool("sqlite3", {QString::fromStdString(db), QString::fromStdString(sql)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

class MonitoringTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        m_save = dir.Path() + "save/";
        ::mkdir(m_save.c_str(), 0755);
        g_settings.m_strSavePath = m_save;
        WriteFileText(Ini(), "[main]\nsavepath=" + m_save + "\n");
        g_settings.m_nShowDevDlg = 0;
        g_settings.m_nRows = 0;
        g_settings.m_nCols = 0;
        g_settings.m_nFps = 8;
        g_settings.m_nSegmentHours = 1;
        g_settings.m_nFaceDetect = 0;
        platform::SetTickSource([this] { return m_tick.load(); });
    }

    void TearDown() override {
        if (dlg) {
            StopAndWait();
        }
        MainWindowTest::TearDown();
        platform::SetTickSource(nullptr);
        g_sessions.clear();
    }

    // The window, its program folder in the test folder, its cameras from the rig when given.
    CWardenDlg& Open(FakeCameraRig* rig = nullptr) {
        dlg = std::make_unique<CWardenDlg>(std::vector<std::string>{"Warden"});
        g_strAppDir = dir.Path();
        if (rig != nullptr) {
            dlg->SetCameraFactory(rig->Factory());
        }
        dlg->resize(900, 600);
        dlg->OnInitDialog();
        return *dlg;
    }

    bool WaitRunning() {
        return QTest::qWaitFor([&] { return dlg->IsMonitoring() && !g_pCellWnds.empty(); });
    }

    void StopAndWait() {
        dlg->OnCommand(ID_STOP_MONITOR);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return dlg->Run().m_bCaptureStopped.load() == 1; }, 20000));
    }

    // Cameras as the settings file lists them.
    void UseSources(int count) {
        std::string text = "[main]\nsavepath=" + m_save + "\n[sources]\n";
        for (int i = 0; i < count; ++i) {
            text += "source" + std::to_string(i) + "=testpattern\n";
        }
        WriteFileText(Ini(), text);
    }

    std::string m_save;
    std::atomic<uint32_t> m_tick{1000};
    // Lives until monitoring has stopped in TearDown.
    FakeCameraRig rig;
};

TEST_F(MonitoringTest, ASegmentWithTwoStreamSourcesShowsRecordsAndPhotographs) {
    const std::string video = dir.File("door.avi");
    ASSERT_TRUE(WriteTestVideo(video, {320, 240}, 50, 25.0));
    WriteFileText(Ini(), "[main]\nsavepath=" + m_save +
                             "\n[camera]\nsize1=160x120\n[sources]\nsource0=" + video +
                             "\nname0=Door\nsource1=testpattern\n");
    ScopedFakeWall wall(LocalTime(2013, 1, 5, 14, 22, 33));
    CWardenDlg& w = Open();
    // Cells are drawn only while they can be seen.
    w.show();
    ASSERT_TRUE(WaitRunning());
    const auto started = std::chrono::steady_clock::now();

    EXPECT_EQ(w.StatusBar()->Text(0), QString("正在监控录像中……"));
    EXPECT_EQ(w.StatusBar()->Text(1), QString("视频设备：2个 排列布局：1行2列"));
    EXPECT_FALSE(w.ToolBar()->IsButtonEnabled(1000));
    EXPECT_TRUE(w.IsTimerActive(kTimerReclaim));
    EXPECT_EQ(ReadIniInt(Ini(), "main", "row", 0), 1);
    EXPECT_EQ(ReadIniInt(Ini(), "main", "col", 0), 2);
    ASSERT_EQ(g_pCellWnds.size(), 2u);
    // Side by side, spanning the preview host.
    const QRect host = w.Preview()->rect();
    EXPECT_EQ(g_pCellWnds[0]->geometry(), QRect(0, 0, (host.width() + 2) / 2 - 2, host.height()));
    EXPECT_EQ(g_pCellWnds[1]->geometry().left(), (host.width() + 2) / 2);

    // Both cells get pictures; then a photo of each.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !g_pCellWnds[0]->Picture().isNull() && !g_pCellWnds[1]->Picture().isNull();
    }));
    w.OnCommand(ID_TAKE_PHOTO);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FilesIn(m_save, "*.jpg").size() == 2; }));
    EXPECT_EQ(FilesIn(m_save, "*.jpg"),
              (std::vector<std::string>{"[20130105142233]#1.jpg", "[20130105142233]#2.jpg"}));
    EXPECT_EQ(sounds.size(), 1u);

    QTest::qWait(1500);
    StopAndWait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(w.StatusBar()->Text(0), QString("监控录像已停止"));
    EXPECT_TRUE(w.ToolBar()->IsButtonEnabled(1000));
    EXPECT_FALSE(w.IsTimerActive(kTimerReclaim));
    EXPECT_TRUE(g_pCellWnds.empty());
    EXPECT_TRUE(g_sessions.empty());
    EXPECT_TRUE(w.Preview()->findChildren<CPreviewCell*>().empty());

    const std::string day = m_save + "20130105/";
    ASSERT_EQ(FilesIn(day), (std::vector<std::string>{"142233 #1.avi", "142233 #2.avi"}));
    const cv::Size sizes[] = {{320, 240}, {160, 120}};
    for (int i = 0; i < 2; ++i) {
        const std::string file = day + "142233 #" + std::to_string(i + 1) + ".avi";
        const DecodedVideo decoded = DecodeVideo(file);
        EXPECT_EQ(decoded.size, sizes[i]) << file;
        EXPECT_DOUBLE_EQ(decoded.fps, 8.0);
        // The file began with the camera's first frame, a little after the start.
        EXPECT_NEAR(decoded.frames, seconds * 8, 6) << file;
        EXPECT_GE(decoded.frames, 8) << file;
    }
    // The cameras open side by side: each enters its recording as it opens.
    EXPECT_EQ(Sqlite(dir.File("video.db"), "SELECT filename FROM video ORDER BY filename;"),
              day + "142233 #1.avi\n" + day + "142233 #2.avi\n");
    EXPECT_NE(Sqlite(dir.File("video.db"), ".schema").find("CREATE INDEX indexfn"),
              std::string::npos);

    // A photo asked for while idle does not reach the next run.
    w.OnCommand(ID_TAKE_PHOTO);
    w.OnCommand(ID_START_MONITOR);
    ASSERT_TRUE(WaitRunning());
    EXPECT_NE(g_nCaptureCommand.load(), kCapturePhoto);
    StopAndWait();
    EXPECT_EQ(FilesIn(m_save, "*.jpg").size(), 2u);
}

TEST_F(MonitoringTest, ADamagedDatabaseIsSetAsideListsTheRecordingsAgainAndIsToldOnce) {
    // Recordings of an earlier day, and a database of garbage bytes.
    const std::string earlier = m_save + "20130104/";
    ASSERT_TRUE(TempDir::MakeFolder(earlier));
    ASSERT_TRUE(WriteTestVideo(earlier + "080000 #1.avi", {160, 120}, 16, 8.0));
    ASSERT_TRUE(WriteTestVideo(earlier + "090000 #1.avi", {160, 120}, 16, 8.0));
    std::string garbage(20000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    WriteFileText(dir.File("video.db"), garbage);
    UseSources(1);
    ScopedFakeWall wall(LocalTime(2013, 1, 5, 10, 0, 0));
    CWardenDlg& w = Open(&rig);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusBar()->Text(2) == "数据库已重建"; }));

    // Kept as it was, beside a new one that lists every recording, oldest first.
    EXPECT_EQ(ReadFileText(dir.File("video.db.corrupt-20130105-100000")), garbage);
    const auto rows = [&] {
        std::vector<std::string> names;
        RecordStore::Session db = w.OpenRecordDb();
        for (const RecordRow& row : db.Db().AllRecordings().value_or(std::vector<RecordRow>{})) {
            names.push_back(row.filename);
        }
        return names;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 3; }));
    EXPECT_EQ(rows(),
              (std::vector<std::string>{earlier + "080000 #1.avi", earlier + "090000 #1.avi",
                                        m_save + "20130105/100000 #1.avi"}));
    // Said once: the new database is no news.
    w.StatusBar()->SetText(2, QString());
    StopAndWait();
    w.OnCommand(ID_START_MONITOR);
    ASSERT_TRUE(WaitRunning());
    QTest::qWait(200);
    EXPECT_EQ(w.StatusBar()->Text(2), QString());
    EXPECT_EQ(FilesIn(dir.Path(), "video.db.corrupt*").size(), 1u);
}

TEST_F(MonitoringTest, AnExistingRecordingIsNeverOverwritten) {
    UseSources(1);
    ScopedFakeWall wall(LocalTime(2013, 1, 5, 14, 22, 33));
    ::mkdir((m_save + "20130105").c_str(), 0755);
    const std::string earlier = m_save + "20130105/142233 #1.avi";
    ASSERT_TRUE(WriteTestVideo(earlier, {160, 120}, 16, 8.0));
    const std::string before = ReadFileText(earlier);
    Open(&rig);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.grabs.load() > 20; }));
    StopAndWait();
    EXPECT_TRUE(ReadFileText(earlier) == before);
    EXPECT_EQ(FilesIn(m_save + "20130105/"),
              (std::vector<std::string>{"142233 #1 (2).avi", "142233 #1.avi"}));
    // The earlier file, which no row named, is entered so it can be reclaimed in turn.
    EXPECT_EQ(Sqlite(dir.File("video.db"), "SELECT filename FROM video ORDER BY id;"),
              m_save + "20130105/142233 #1.avi\n" + m_save + "20130105/142233 #1 (2).avi\n");
}

TEST_F(MonitoringTest, CellsFollowTheGridRuleAndEveryResize) {
    UseSources(5);
    g_settings.m_nRows = 2;
    g_settings.m_nCols = 2;  // too small for five: replaced
    CWardenDlg& w = Open(&rig);
    w.show();
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(g_nGridRows.load(), 2);
    EXPECT_EQ(g_nGridCols.load(), 3);
    EXPECT_EQ(ReadIniInt(Ini(), "main", "col", 0), 3);
    auto expectLaidOut = [&] {
        const int cw = (w.Preview()->width() + 2) / 3 - 2;
        const int ch = (w.Preview()->height() + 2) / 2 - 2;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(g_pCellWnds[i]->geometry(),
                      QRect((i % 3) * (cw + 2), (i / 3) * (ch + 2), cw, ch))
                << i;
        }
        EXPECT_EQ(g_nCellWidth.load(), cw);
        EXPECT_EQ(g_nCellHeight.load(), ch);
    };
    expectLaidOut();
    w.resize(1100, 760);
    expectLaidOut();
    // The next frames are drawn at the new size.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return g_pCellWnds[4]->Picture().width() == g_nCellWidth.load(); }));
}

// Nothing is drawn into a cell nobody can see: the window hidden behind the tray icon or
// minimised, or the cell outside the window's visible part. Seen again, the cell shows its
// camera's newest picture at once, not only with the camera's next frame; recording goes on all
// the while.
TEST_F(MonitoringTest, CellsAreDrawnOnlyWhileTheyCanBeSeenAndAreCurrentWhenSeenAgain) {
    ScopedFakeWall wall(LocalTime(2013, 1, 5, 14, 22, 33));
    rig.noise = true;  // every frame differs from the one before
    UseSources(1);
    CWardenDlg& w = Open(&rig);
    w.show();
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g_pCellWnds[0]->Picture().isNull(); }));
    QWidget& cell = *g_pCellWnds[0];
    const QPoint laidOutAt = cell.pos();

    // A slow camera from now on: a frame every second and a half.
    rig.frameInterval = 1500ms;
    struct Case {
        const char* what;
        std::function<void()> hide;
        std::function<void()> reveal;
    };
    const Case cases[] = {
        {"hidden", [&] { w.hide(); }, [&] { w.show(); }},
        {"minimised", [&] { w.setWindowState(w.windowState() | Qt::WindowMinimized); },
         [&] {
             w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
             w.show();
         }},
        // A cell out of its window's area, where nothing of it can be seen.
        {"outside the window", [&] { cell.move(laidOutAt.x(), w.Preview()->height() + 50); },
         [&] { cell.move(laidOutAt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.hide();
        // Past a frame that may have been on its way into the cell as it went.
        int grabs = rig.grabs.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.grabs.load() > grabs; }, 10000));
        const QImage frozen = g_pCellWnds[0]->Picture();
        // Another frame comes (and is recorded), but the cell is not drawn.
        grabs = rig.grabs.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.grabs.load() > grabs; }, 10000));
        QTest::qWait(50);
        EXPECT_EQ(g_pCellWnds[0]->Picture(), frozen);

        // Seen again just after a frame came, the cell shows that frame before the next one.
        const int seenAt = rig.grabs.load();
        c.reveal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return g_pCellWnds[0]->Picture() != frozen; }));
        EXPECT_EQ(rig.grabs.load(), seenAt);
    }
    StopAndWait();
    EXPECT_EQ(FilesIn(m_save + "20130105/"), std::vector<std::string>{"142233 #1.avi"});
}

TEST_F(MonitoringTest, AConfiguredGridLargerThanNeededStays) {
    UseSources(3);
    g_settings.m_nRows = 1;
    g_settings.m_nCols = 4;
    Open(&rig);
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(g_nGridRows.load(), 1);
    EXPECT_EQ(g_nGridCols.load(), 4);
    EXPECT_EQ(ReadIniInt(Ini(), "main", "col", 0), 0);  // not written back
}

TEST_F(MonitoringTest, AStartWhileRunningDoesNothing) {
    UseSources(2);
    CWardenDlg& w = Open(&rig);
    ASSERT_TRUE(WaitRunning());
    const platform::WorkerThread* thread = w.Run().m_pCaptureThread.get();
    const std::vector<QPointer<CPreviewCell>> cells = g_pCellWnds;
    platform::PostWindowMessage(&w, WM_START_MONITOR);
    w.OnCommand(ID_START_MONITOR);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Run().m_pCaptureThread.get(), thread);
    EXPECT_EQ(g_pCellWnds, cells);
    EXPECT_EQ(g_sessions.size(), 2u);
}

TEST_F(MonitoringTest, ACameraThatCannotOpenIsNamedInItsBoxAndTheOthersRecord) {
    rig.refusing = {0};
    UseSources(2);
    Open(&rig);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.grabs.load() > 10; }));
    StopAndWait();
    std::lock_guard lock(mutex);
    // Chosen from the settings, the cameras have no names of their own: the device's is shown.
    EXPECT_EQ(boxes, (std::vector<std::string>{"摄像头打开失败：测试图案"}));
}

TEST_F(MonitoringTest, AMissingSaveFolderIsReplacedByTheDefaultOne) {
    UseSources(1);
    g_settings.m_strSavePath = dir.File("gone/");
    Open(&rig);
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(g_settings.m_strSavePath, GetDefaultSaveFolder());
    EXPECT_EQ(ReadIniString(Ini(), "main", "savepath", ""), GetDefaultSaveFolder());
}

TEST_F(MonitoringTest, SegmentsRestartAfterTheirLengthIntoANewDayFolder) {
    UseSources(1);
    ScopedFakeWall wall(LocalTime(2013, 1, 5, 23, 59, 30));
    CWardenDlg& w = Open(&rig);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Run().m_dwStartTick.load() == 1000; }));
    // A camera that opens after the segment ended records in the next one only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FilesIn(m_save + "20130105/").size() == 1; }));

    // Exactly the length: nothing happens.
    m_tick = 1000 + 3600000;
    w.OnTimer(kTimerReclaim);
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureRun);
    // A millisecond more, just after midnight: the segment ends and the next one starts where
    // the last was due to end.
    m_tick = 1000 + 3600001;
    wall.Set(LocalTime(2013, 1, 6, 0, 59, 31));
    w.OnTimer(kTimerReclaim);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return FilesIn(m_save + "20130106/") == std::vector<std::string>{"005930 #1.avi"};
    }));
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(FilesIn(m_save + "20130105/"), (std::vector<std::string>{"235930 #1.avi"}));
    EXPECT_TRUE(w.IsTimerActive(kTimerReclaim));
    EXPECT_FALSE(w.ToolBar()->IsButtonEnabled(1000));
}

TEST_F(MonitoringTest, SegmentsEndOnTheirBoundaryAndTheirStartsNeverDrift) {
    UseSources(1);
    const platform::WallTime first = LocalTime(2013, 1, 5, 22, 17, 43);
    ScopedFakeWall wall(first);
    CWardenDlg& w = Open(&rig);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Run().m_dwStartTick.load() == 1000; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FilesIn(m_save + "20130105/").size() == 1; }));
    EXPECT_TRUE(w.IsTimerActive(kTimerSegment));

    // Thirty hours, the clocks moving on as the timers come: the segment's own timer a little
    // late at its boundary, the minute tick whenever its minute is up.
    std::vector<std::string> files = {"20130105/221743 #1.avi"};
    for (uint32_t k = 1; k <= 30; ++k) {
        const uint32_t boundary = 1000 + k * 3600000u;
        const auto at = [&](uint32_t tick) {
            m_tick = tick;
            wall.Set(first + std::chrono::milliseconds(tick - 1000));
        };
        // Not a moment early: a minute tick and the segment's timer just before the boundary.
        at(boundary - 1);
        w.OnTimer(kTimerReclaim);
        w.OnTimer(kTimerSegment);
        at(boundary + 37 * k % 900);
        w.OnTimer(kTimerSegment);
        const platform::WallTime start = first + std::chrono::hours(k);
        const std::string name = platform::FormatLocalTime(start, "%Y%m%d/%H%M%S #1.avi");
        files.push_back(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return PathExists(m_save + name); })) << name;
        // The minute tick after the boundary finds nothing more to end.
        at(boundary + 59000);
        w.OnTimer(kTimerReclaim);
        EXPECT_EQ(w.Run().m_dwStartTick.load(), boundary) << k;
    }
    std::vector<std::string> found;
    for (const char* day : {"20130105/", "20130106/", "20130107/"}) {
        for (const std::string& name : FilesIn(m_save + day)) {
            found.push_back(day + name);
        }
    }
    // Every file of every day starts on the minute the first one did.
    EXPECT_EQ(found, files);
}

TEST_F(MonitoringTest, AUserStopRestartsOnlyOnceTheLengthHasPassed) {
    UseSources(1);
    ScopedFakeWall wall(LocalTime(2013, 1, 5, 10, 0, 0));
    CWardenDlg& w = Open(&rig);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Run().m_dwStartTick.load() == 1000; }));
    // Each run is stopped once its camera records: a run stopped while its camera still opens
    // leaves no file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FilesIn(m_save + "20130105/").size() == 1; }));
    // Before the length: stopped for good.
    m_tick = 1000 + 1800000;
    StopAndWait();
    EXPECT_FALSE(w.IsMonitoring());
    EXPECT_TRUE(g_sessions.empty());

    // Started again, stopped by the user after the length but before a tick saw it.
    w.OnCommand(ID_START_MONITOR);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Run().m_dwStartTick.load() == m_tick.load(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FilesIn(m_save + "20130105/").size() == 2; }));
    wall.Set(LocalTime(2013, 1, 5, 11, 0, 1));
    m_tick = m_tick + 3600001;
    w.OnCommand(ID_STOP_MONITOR);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return PathExists(m_save + "20130105/110001 #1.avi") && w.IsMonitoring();
    })) << ::testing::PrintToString(FilesIn(m_save + "20130105/"))
        << " monitoring " << w.IsMonitoring();
    // The stopped run may have made a file ready for the segment due at 11:00:00; unused, it
    // goes again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FilesIn(m_save + "20130105/").size() == 3; }))
        << ::testing::PrintToString(FilesIn(m_save + "20130105/"));
    EXPECT_EQ(FilesIn(m_save + "20130105/").back(), "110001 #1.avi");
}

TEST_F(MonitoringTest, ShuttingDownFromInsideACameraFailureBoxEnds) {
    // The real box this time, open and unanswered when the shutdown comes.
    platform::SetMessageBoxResponder(nullptr);
    rig.refusing = {0};
    UseSources(2);
    CWardenDlg& w = Open(&rig);
    bool closedFromTheBox = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(top) != nullptr && top->isVisible()) {
                closer.stop();
                closedFromTheBox = true;
                w.OnCancel();
                return;
            }
        }
    });
    closer.start(20);
    // Should the shutdown wait for the box for good, fail rather than hang.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        ADD_FAILURE() << "the shutdown waited for the capture thread's box";
        std::quick_exit(1);
    });
    rescue.start(20000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closedFromTheBox; }, 20000));
    rescue.stop();
    EXPECT_EQ(w.Run().m_bCaptureStopped.load(), 1);
    EXPECT_TRUE(g_sessions.empty());
    // The box went with the window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QMessageBox*>(top) != nullptr && top->isVisible());
    }
}

// A camera whose open never returns until the test lets it; what it waits on lives as long as
// the camera, which the thread left waiting for it frees.
class NeverAnswers : public CCameraDS {
  public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool free = false;
        std::atomic<int> waiting{0};
    };
    explicit NeverAnswers(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    bool Open(int, bool, int&, int&) override {
        ++m_gate->waiting;
        std::unique_lock lock(m_gate->mutex);
        m_gate->opened.wait(lock, [&] { return m_gate->free; });
        return false;
    }
    cv::Mat* GrabFrame() override { return nullptr; }
    void Close() override {}

  private:
    std::shared_ptr<Gate> m_gate;
};

TEST_F(MonitoringTest, ClosingWithClocksThatStandStillAndACameraThatNeverAnswersEnds) {
    // Every clock of the program stands still, and the camera's open never returns.
    ScopedFakeClocks clocks(LocalTime(2013, 1, 5, 10, 0, 0));
    auto gate = std::make_shared<NeverAnswers::Gate>();
    UseSources(1);
    dlg = std::make_unique<CWardenDlg>(std::vector<std::string>{"Warden"});
    g_strAppDir = dir.Path();
    dlg->SetCameraFactory([gate] { return std::make_unique<NeverAnswers>(gate); });
    dlg->OnInitDialog();
    CWardenDlg& w = *dlg;
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting.load() == 1; }));
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        ADD_FAILURE() << "the shutdown did not end";
        std::quick_exit(1);
    });
    rescue.start(60000);
    w.OnCancel();
    rescue.stop();
    // The camera is left to its open; the capture thread itself ended and reported.
    EXPECT_EQ(w.Run().m_bCaptureStopped.load(), 1);
    EXPECT_FALSE(w.LeftThreadsBehind());
    EXPECT_TRUE(g_sessions.empty());
    {
        std::lock_guard lock(gate->mutex);
        gate->free = true;
    }
    gate->opened.notify_all();
}

TEST_F(MonitoringTest, StoppingAndClosingWithAStalledCameraEndPromptly) {
    MjpegHttpServer server(cv::Size(160, 120), 25.0);
    // The stalled server holds its one connection, so a second start's open gives up; that
    // need not take long. Reads keep their usual patience, which is what shutdown must not wait.
    SetStreamTimeouts(StreamTimeouts{std::chrono::milliseconds(1000), StreamTimeouts{}.read});
    WriteFileText(Ini(), "[main]\nsavepath=" + m_save + "\n[sources]\nsource0=http://127.0.0.1:" +
                             std::to_string(server.port()) + "/\nsource1=testpattern\n");
    CWardenDlg& w = Open();
    w.show();
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g_pCellWnds[0]->Picture().isNull(); }));
    // The server keeps the connection and sends nothing more: the stream waits for data.
    server.Stall();
    QTest::qWait(300);
    StopAndWait();
    EXPECT_TRUE(g_sessions.empty());

    w.OnCommand(ID_START_MONITOR);
    ASSERT_TRUE(WaitRunning());
    QTest::qWait(300);
    // Closing the window runs the whole shutdown: it must come back, having stopped monitoring.
    w.OnCancel();
    EXPECT_EQ(w.Run().m_bCaptureStopped.load(), 1);
    EXPECT_TRUE(g_sessions.empty());
    SetStreamTimeouts(std::nullopt);
}

}  // namespace
