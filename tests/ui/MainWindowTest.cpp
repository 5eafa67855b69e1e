#include <signal.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "MainWindowFixture.h"
#include "platform/StatusBar.h"
#include "shell/MessageIds.h"
#include "ui/PreviewDlg.h"
#include "ui/ToolBarDlg.h"

using namespace std::chrono_literals;

namespace {

struct MenuLine {
    int id;  // 0: separator
    const char* text;
};

// The items of one pull-down menu, separators as id 0.
std::vector<MenuLine> ItemsOf(QMenu* menu, std::vector<std::string>& texts) {
    std::vector<MenuLine> out;
    for (QAction* a : menu->actions()) {
        texts.push_back(a->text().toStdString());
        out.push_back({a->isSeparator() ? 0 : a->data().toInt(), nullptr});
    }
    return out;
}

// Runs each step in its own turn of the event loop that is running, one after the other, and
// counts those that ran: a loop that ended early leaves the rest undone.
class Steps {
  public:
    Steps(QObject* context, std::vector<std::function<void()>> steps)
        : m_context(context), m_steps(std::move(steps)) {}
    void Start() {
        QTimer::singleShot(0, m_context, [this] { Run(); });
    }
    size_t done = 0;

  private:
    void Run() {
        m_steps[done++]();
        if (done < m_steps.size()) {
            QTimer::singleShot(0, m_context, [this] { Run(); });
        }
    }
    QObject* m_context;
    std::vector<std::function<void()>> m_steps;
};

}  // namespace

TEST_F(MainWindowTest, MenuHasEveryItemWithItsNumberAndText) {
    CWardenDlg& w = Make();
    const QList<QAction*> menus = w.MenuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "操作&O");
    EXPECT_EQ(menus[1]->text(), "设置&S");
    EXPECT_EQ(menus[2]->text(), "帮助&H");

    struct Expected {
        int menu;
        std::vector<std::pair<int, std::string>> items;
    };
    const Expected expected[] = {
        {0,
         {{32787, "开始监控录像"},
          {32788, "停止监控录像"},
          {32789, "拍取照片"},
          {0, ""},
          {32790, "打开录像文件夹"},
          {32791, "窗口置顶"},
          {32803, "录像回放"},
          {0, ""},
          {32802, "最小化到托盘"},
          {32801, "退出"}}},
        {1, {{32792, "选项               "}}},
        {2,
         {{32793, "查看帮助文件"},
          {32795, "访问官方博客"},
          {32796, "反馈留言"},
          {0, ""},
          {32799, "关于"}}},
    };
    for (const auto& e : expected) {
        std::vector<std::string> texts;
        const auto items = ItemsOf(menus[e.menu]->menu(), texts);
        ASSERT_EQ(items.size(), e.items.size()) << "menu " << e.menu;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].id, e.items[i].first) << "menu " << e.menu << " item " << i;
            if (e.items[i].first != 0) {
                EXPECT_EQ(texts[i], e.items[i].second);
            }
        }
    }
}

TEST_F(MainWindowTest, CommandsActThroughTheirServices) {
    CWardenDlg& w = Make();
    MessageSpy spy(&w);
    QCoreApplication::processEvents();  // the start message of the initialisation
    spy.ids.clear();

    w.OnCommand(ID_START_MONITOR);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.ids, std::vector<unsigned>{WM_START_MONITOR});

    g_nCaptureCommand.store(kCaptureRun);
    w.OnCommand(ID_STOP_MONITOR);
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);

    g_nCaptureCommand.store(kCaptureRun);
    w.OnCommand(ID_TAKE_PHOTO);
    // The sound plays on a thread of its own; the photos are asked for after it.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_nCaptureCommand.load() == kCapturePhoto; }));
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], g_strAppDir + "TakePhoto.wav");
    EXPECT_EQ(commandWhilePlaying, kCaptureRun);  // the sound comes first
    EXPECT_EQ(g_nCaptureCommand.load(), kCapturePhoto);

    {
        std::lock_guard lock(g_updateMutex);
        g_strHelpUrl = "https://help.example.org/warden";
    }
    const struct {
        int id;
        std::string target;
    } opens[] = {
        {ID_OPEN_FOLDER, w.m_strSavePath},
        {ID_VIEW_README, g_strAppDir + "readme.html"},
        {ID_VISIT_BLOG, "https://help.example.org/warden"},
        {ID_FEEDBACK, "https://help.example.org/warden"},
    };
    for (const auto& o : opens) {
        opened.clear();
        w.OnCommand(o.id);
        EXPECT_EQ(opened, std::vector<std::string>{o.target}) << o.id;
    }

    opened.clear();
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(opened, std::vector<std::string>{g_strAppDir + "help.html"});

    // A help address that came from the network is opened only for http and https.
    {
        std::lock_guard lock(g_updateMutex);
        g_strHelpUrl = "file:///etc/passwd";
    }
    opened.clear();
    w.OnCommand(ID_VISIT_BLOG);
    EXPECT_TRUE(opened.empty());
    std::lock_guard lock(g_updateMutex);
    g_strHelpUrl = WARDEN_HELP_URL;
}

TEST_F(MainWindowTest, ThePhotoSoundNeverHoldsTheWindowAndAStopWhileItPlaysWins) {
    CWardenDlg& w = Make();
    // A sound device that plays until the test lets it finish.
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    std::atomic<int> playing{0};
    platform::SetSoundPlayer([&](const std::string&) {
        ++playing;
        std::unique_lock lock(gate);
        opened.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        return true;
    });
    const auto finish = [&] {
        std::lock_guard lock(gate);
        release = true;
        opened.notify_all();
    };

    // Photos asked for while monitoring: the command returns while the sound plays.
    g_nCaptureCommand.store(kCaptureRun);
    w.OnCommand(ID_TAKE_PHOTO);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing.load() == 1; }));
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureRun);
    // Stopped before the sound ended: the stop stands, no photo is asked of a stopping capture.
    w.OnCommand(ID_STOP_MONITOR);
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);
    finish();
    // A request made after it, while stopped, is played in turn and still made, as before.
    w.OnCommand(ID_TAKE_PHOTO);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_nCaptureCommand.load() == kCapturePhoto; }));
    EXPECT_EQ(playing.load(), 2);
    dlg.reset();  // the sound's thread ends before the player goes
}

TEST_F(MainWindowTest, StartItemFollowsTheStartButton) {
    CWardenDlg& w = Make();
    QMenu* operations = w.MenuBar()->actions()[0]->menu();
    emit operations->aboutToShow();
    EXPECT_TRUE(w.MenuItem(ID_START_MONITOR)->isEnabled());
    w.ToolBar()->EnableButton(1000, false);
    emit operations->aboutToShow();
    EXPECT_FALSE(w.MenuItem(ID_START_MONITOR)->isEnabled());
    EXPECT_TRUE(w.MenuItem(ID_STOP_MONITOR)->isEnabled());
}

TEST_F(MainWindowTest, StayOnTopFollowsTheFile) {
    WriteIniInt(Ini(), "main", "topmost", 7);  // any non-zero value is on
    g_settings.m_nTopmost = 7;                 // as loaded at start-up
    CWardenDlg& w = Make();
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QMenu* operations = w.MenuBar()->actions()[0]->menu();
    emit operations->aboutToShow();
    EXPECT_EQ(w.MenuItem(ID_TOPMOST)->text(), "取消窗口置顶");

    w.OnCommand(ID_TOPMOST);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(ReadIniInt(Ini(), "main", "topmost", -1), 0);
    EXPECT_EQ(g_settings.m_nTopmost, 0);
    emit operations->aboutToShow();
    EXPECT_EQ(w.MenuItem(ID_TOPMOST)->text(), "窗口置顶");

    w.OnCommand(ID_TOPMOST);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(ReadIniInt(Ini(), "main", "topmost", -1), 1);
    EXPECT_EQ(g_settings.m_nTopmost, 1);

    // A hand edit while running decides the next toggle, not the object.
    WriteIniInt(Ini(), "main", "topmost", 0);
    w.OnCommand(ID_TOPMOST);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(ReadIniInt(Ini(), "main", "topmost", -1), 1);
}

TEST_F(MainWindowTest, RememberedSizeIsUsedCentredOrIgnored) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    CWardenDlg templ({"Warden"});
    templ.OnInitDialog();
    const QSize templateSize = templ.size().boundedTo(available.size());

    struct Case {
        const char* name;
        int left, top, right, bottom;
        QSize expected;
    };
    const Case cases[] = {
        {"used", 100, 50, 100 + 700, 50 + 520, QSize(700, 520)},
        {"negative position", -300, -200, 400, 330, QSize(700, 530)},
        {"width 500 ignored", 0, 0, 500, 560, templateSize},
        {"height 500 ignored", 0, 0, 700, 500, templateSize},
        {"absent", 0, 0, 0, 0, templateSize},
        {"inverted", 900, 700, 100, 100, templateSize},
        {"huge", -100000, -100000, 100000, 100000, available.size()},
    };
    for (const Case& c : cases) {
        WriteIniInt(Ini(), "window", "left", c.left);
        WriteIniInt(Ini(), "window", "top", c.top);
        WriteIniInt(Ini(), "window", "right", c.right);
        WriteIniInt(Ini(), "window", "bottom", c.bottom);
        CWardenDlg& w = Make();
        EXPECT_EQ(w.size(), c.expected) << c.name;
        // Centred and on the screen.
        EXPECT_LE(std::abs(w.frameGeometry().center().x() - available.center().x()), 1) << c.name;
        EXPECT_LE(std::abs(w.frameGeometry().center().y() - available.center().y()), 1) << c.name;
        EXPECT_TRUE(available.contains(w.frameGeometry())) << c.name;
    }
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothingAnywhere) {
    CWardenDlg& w = Make();
    bool stillOpen = false;
    QTimer::singleShot(0, &w, [&] {
        for (QWidget* target : {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.ToolBar()),
                                static_cast<QWidget*>(w.Preview())}) {
            for (const auto key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(target, key);
            }
        }
        QCoreApplication::processEvents();
        stillOpen = w.isVisible() && w.ToolBar()->isVisible() && w.Preview()->isVisible();
        w.OnCancel();
    });
    w.exec();
    EXPECT_TRUE(stillOpen);
}

TEST_F(MainWindowTest, StatusBarPanesAndSaveFolder) {
    WriteFileText(dir.File("not-a-folder"), "x");
    WriteIniString(Ini(), "main", "savepath", dir.File("not-a-folder"));
    CWardenDlg& w = Make();
    platform::StatusBar* bar = w.StatusBar();
    ASSERT_EQ(bar->PaneCount(), 4);
    EXPECT_EQ(bar->PaneRect(0).right() + 1, 150);
    EXPECT_EQ(bar->PaneRect(1).right() + 1, 400);
    EXPECT_EQ(bar->PaneRect(2).right() + 1, 500);
    EXPECT_EQ(bar->PaneRect(3).right() + 1, bar->width());
    EXPECT_EQ(bar->height(), 20);
    EXPECT_EQ(bar->geometry().bottom() + 1, w.height());

    const std::string defaultFolder = GetAppDir() + "监控录像/";
    EXPECT_EQ(w.m_strSavePath, defaultFolder);
    EXPECT_EQ(ReadIniString(Ini(), "main", "savepath", ""), defaultFolder);
    EXPECT_EQ(bar->Text(3).toStdString(), "视频保存文件夹：" + defaultFolder);
    EXPECT_TRUE(bar->Text(0).isEmpty());
    EXPECT_TRUE(bar->Text(2).isEmpty());
}

TEST_F(MainWindowTest, AnUnwritableSettingsFileIsShownOnceInItsOwnPane) {
    // A folder in the settings file's place: no write can replace it.
    ASSERT_TRUE(TempDir::MakeFolder(Ini()));
    int reports = 0;
    g_settings.m_onIniUnwritable = [&](const std::string&) {
        ++reports;
        QMetaObject::invokeMethod(
            dlg.get(), [this] { dlg->OnSettingsNotice(); }, Qt::QueuedConnection);
    };
    CWardenDlg& w = Make();  // its start writes the default save folder
    platform::StatusBar* bar = w.StatusBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->Text(2).isEmpty(); }));
    EXPECT_EQ(bar->Text(2).toStdString(), "设置无法保存！");
    EXPECT_TRUE(bar->PaneRect(2).width() >= bar->fontMetrics().horizontalAdvance(bar->Text(2)))
        << "the text does not fit its pane";
    w.OnCommand(ID_TOPMOST);
    w.OnCommand(ID_TOPMOST);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
    // The monitoring texts of pane 0 leave it in place.
    platform::SendWindowMessage(&w, WM_CAPTURE_ENDED);
    EXPECT_EQ(bar->Text(0).toStdString(), "监控录像已停止");
    EXPECT_EQ(bar->Text(2).toStdString(), "设置无法保存！");
}

TEST_F(MainWindowTest, ExistingSaveFolderIsKeptAndIsTheSettingsOne) {
    WriteIniString(Ini(), "main", "savepath", dir.Path());
    CWardenDlg& w = Make();
    EXPECT_EQ(w.m_strSavePath, dir.Path());
    EXPECT_EQ(g_settings.m_strSavePath, dir.Path());
    EXPECT_EQ(ReadIniString(Ini(), "main", "savepath", ""), dir.Path());
}

TEST_F(MainWindowTest, PanelsFillTheClientAndFollowResizing) {
    CWardenDlg& w = Make();
    // As laid out; showing may resize the window (to fit its frame on a small screen), and the
    // toolbar's height then scales with it.
    EXPECT_EQ(w.Preview()->geometry().top(), w.ToolBar()->geometry().bottom() + 1 + 2);
    w.show();
    QCoreApplication::processEvents();
    const int menuBottom = w.MenuBar()->geometry().bottom() + 1;
    EXPECT_EQ(w.ToolBar()->geometry().top(), menuBottom);
    EXPECT_EQ(w.ToolBar()->width(), w.width());
    EXPECT_EQ(w.Preview()->geometry().bottom() + 1, w.height() - 20);

    const QRect preview = w.Preview()->geometry();
    const QRect toolbar = w.ToolBar()->geometry();
    w.resize(w.width() + 100, w.height() + 50);
    QCoreApplication::processEvents();
    // Left edges stay; widths scale with the window; the preview's bottom follows the window.
    EXPECT_EQ(w.Preview()->geometry().left(), preview.left());
    EXPECT_EQ(w.Preview()->geometry().top(), preview.top());
    EXPECT_EQ(w.Preview()->geometry().bottom() + 1, w.height() - 20);
    EXPECT_EQ(w.ToolBar()->geometry().top(), toolbar.top());
    EXPECT_EQ(w.MenuBar()->width(), w.width());
    EXPECT_EQ(w.StatusBar()->geometry().bottom() + 1, w.height());
    EXPECT_EQ(w.StatusBar()->width(), w.width());

    w.resize(w.width() - 100, w.height() - 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Preview()->geometry(), preview);
    EXPECT_EQ(w.ToolBar()->geometry(), toolbar);
    w.OnCancel();
}

TEST_F(MainWindowTest, HiddenBehindTheTrayUntilDoubleClicked) {
    g_settings.m_nAutoHide = 1;
    CWardenDlg& w = Make();
    EXPECT_EQ(w.m_bStayHidden, 1);
    w.show();
    EXPECT_FALSE(w.isVisible());
    ASSERT_NE(w.TrayIcon(), nullptr);
    EXPECT_EQ(w.TrayIcon()->toolTip().toStdString(), g_strTitle);

    // Other mouse messages do nothing.
    EXPECT_EQ(platform::SendWindowMessage(&w, WM_TRAY_NOTIFY, kTrayIconId, 0x0201), 0);
    EXPECT_FALSE(w.isVisible());

    EXPECT_EQ(platform::SendWindowMessage(&w, WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDBLCLK), 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.m_bStayHidden, 0);

    w.OnCommand(ID_MINIMIZE_TO_TRAY);
    EXPECT_FALSE(w.isVisible());
    w.show();
    EXPECT_FALSE(w.isVisible());
    emit w.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    w.OnCancel();
}

TEST_F(MainWindowTest, WithoutATrayTheWindowStaysReachable) {
    platform::SetTrayAvailability(false);
    g_settings.m_nAutoHide = 1;
    CWardenDlg& w = Make();
    EXPECT_EQ(w.m_bStayHidden, 0);
    w.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    w.OnCommand(ID_MINIMIZE_TO_TRAY);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    w.OnCancel();
}

TEST_F(MainWindowTest, UpdateResultsAsTheTableSays) {
    CWardenDlg& w = Make();
    {
        std::lock_guard lock(g_updateMutex);
        g_updateInfo.downloadUrl = "http://downloads.example.org/warden";
    }
    EXPECT_EQ(platform::SendWindowMessage(&w, WM_UPDATE_RESULT, kUpdateCurrent), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"当前版本已经是最新!"});
    EXPECT_TRUE(opened.empty());

    boxes.clear();
    EXPECT_EQ(platform::SendWindowMessage(&w, WM_UPDATE_RESULT, kUpdateNewer), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"发现有更新的版本，请到官网下载最新版本!"});
    EXPECT_EQ(opened, std::vector<std::string>{"http://downloads.example.org/warden"});

    boxes.clear();
    opened.clear();
    EXPECT_EQ(platform::SendWindowMessage(&w, WM_UPDATE_RESULT, kUpdateFailed), 0);
    EXPECT_EQ(platform::SendWindowMessage(&w, WM_UPDATE_RESULT, 77), 0);
    EXPECT_TRUE(boxes.empty());

    // A download address that is not a web address is never opened.
    {
        std::lock_guard lock(g_updateMutex);
        g_updateInfo.downloadUrl = "/usr/bin/xterm";
    }
    platform::SendWindowMessage(&w, WM_UPDATE_RESULT, kUpdateNewer);
    EXPECT_TRUE(opened.empty());
    std::lock_guard lock(g_updateMutex);
    g_updateInfo = UpdateInfo{};
}

TEST_F(MainWindowTest, UpdateResultSentFromAWorkerIsAnswered) {
    CWardenDlg& w = Make();
    std::atomic<intptr_t> result{-1};
    std::thread worker(
        [&] { result = platform::SendWindowMessage(&w, WM_UPDATE_RESULT, kUpdateCurrent); });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (result.load() == -1 && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
    }
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"当前版本已经是最新!"});
}

TEST_F(MainWindowTest, InitialisationPostsTheStartMessage) {
    dlg = std::make_unique<CWardenDlg>(std::vector<std::string>{"Warden"});
    MessageSpy spy(dlg.get());
    dlg->OnInitDialog();
    EXPECT_TRUE(spy.ids.empty());  // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.ids, std::vector<unsigned>{WM_START_MONITOR});
    EXPECT_EQ(dlg->windowTitle().toStdString(), g_strTitle);
    EXPECT_FALSE(dlg->windowIcon().isNull());
    EXPECT_EQ(g_pMainDlg, dlg.get());
}

TEST_F(MainWindowTest, CaptureEndedStopsTimerAndReportsStopped) {
    CWardenDlg& w = Make();
    w.Run().SetTimer(kTimerReclaim, 60000);
    EXPECT_TRUE(w.IsTimerActive(kTimerReclaim));
    w.ToolBar()->EnableButton(1000, false);
    EXPECT_EQ(platform::SendWindowMessage(&w, WM_CAPTURE_ENDED), 0);
    EXPECT_FALSE(w.IsTimerActive(kTimerReclaim));
    EXPECT_EQ(w.StatusBar()->Text(0).toStdString(), "监控录像已停止");
    EXPECT_TRUE(w.ToolBar()->IsButtonEnabled(1000));
    EXPECT_EQ(w.Run().m_bCaptureStopped.load(), 1);
}

TEST_F(MainWindowTest, StayOnTopAndTrayItemsKeepTheWindowRunning) {
    CWardenDlg& w = Make();
    QMenu* operations = w.MenuBar()->actions()[0]->menu();
    QRect placed;
    bool visibleOnTop = false;
    bool visibleOffTop = false;
    bool hidden = false;
    bool back = false;
    // Each item as a click delivers it: through the menu, inside the window's own run.
    Steps steps(&w, {
                        [&] {
                            placed = w.geometry();
                            emit operations->aboutToShow();
                            w.MenuItem(ID_TOPMOST)->trigger();
                        },
                        [&] {
                            visibleOnTop = w.isVisible() &&
                                           (w.windowFlags() & Qt::WindowStaysOnTopHint) &&
                                           w.geometry() == placed;
                            emit operations->aboutToShow();
                            EXPECT_EQ(w.MenuItem(ID_TOPMOST)->text(), "取消窗口置顶");
                            w.MenuItem(ID_TOPMOST)->trigger();
                        },
                        [&] {
                            visibleOffTop = w.isVisible() &&
                                            !(w.windowFlags() & Qt::WindowStaysOnTopHint) &&
                                            w.geometry() == placed;
                            w.MenuItem(ID_MINIMIZE_TO_TRAY)->trigger();
                        },
                        [&] {
                            hidden = !w.isVisible();
                            emit w.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
                        },
                        [&] {
                            back = w.isVisible();
                            w.MenuItem(ID_APP_EXIT)->trigger();
                        },
                    });
    steps.Start();
    const int result = w.exec();
    EXPECT_EQ(steps.done, 5u) << "the run ended before the exit item";
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(visibleOnTop);
    EXPECT_TRUE(visibleOffTop);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(back);
    EXPECT_EQ(ReadIniInt(Ini(), "main", "topmost", -1), 0);
    // Only the exit wrote the rectangle, once the window was back.
    EXPECT_EQ(ReadIniInt(Ini(), "window", "right", 0) - ReadIniInt(Ini(), "window", "left", 0),
              w.frameGeometry().width());
}

TEST_F(MainWindowTest, HugeRememberedRectangleKeepsTheWholeFrameOnTheScreen) {
    WriteIniInt(Ini(), "window", "left", -100000);
    WriteIniInt(Ini(), "window", "top", -100000);
    WriteIniInt(Ini(), "window", "right", 100000);
    WriteIniInt(Ini(), "window", "bottom", 100000);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    CWardenDlg& w = Make();
    w.show();
    // Once the window has its frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry().size() != w.size(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.contains(w.frameGeometry()))
        << w.frameGeometry().x() << "," << w.frameGeometry().y() << " " << w.frameGeometry().width()
        << "x" << w.frameGeometry().height();
    EXPECT_EQ(w.frameGeometry().size(), available.size());
    w.OnCancel();
    EXPECT_EQ(ReadIniInt(Ini(), "window", "right", 0) - ReadIniInt(Ini(), "window", "left", 0),
              available.width());
    EXPECT_EQ(ReadIniInt(Ini(), "window", "bottom", 0) - ReadIniInt(Ini(), "window", "top", 0),
              available.height());
}
