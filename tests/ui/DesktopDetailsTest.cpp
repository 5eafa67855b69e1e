/*
 * Drives the main window through its tray menu, menu bar, toolbar, status bar, options dialog and
 * size, and checks what the user then sees or is asked. Settings a test depends on are put into
 * g_settings or the ini before Make() builds the window; after a command, the effect is read from
 * recorded message boxes, opened pages, window messages or pane texts. Recording is imitated by a
 * worker thread that obeys the global g_nCaptureCommand, which the window's own commands also
 * write. Because such globals outlive a test, the teardown stops the thread and restores the help
 * page before the base fixture's own teardown.
 */
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "MainWindowFixture.h"
#include "platform/DialogBuilder.h"
#include "platform/StatusBar.h"
#include "platform/WorkerThread.h"
#include "res/DialogTemplates.h"
#include "shell/MessageIds.h"
#include "support/XdgSandbox.h"
#include "ui/IconButton.h"
#include "ui/OptionsDlg.h"
#include "ui/PreviewCell.h"
#include "ui/PreviewDlg.h"
#include "ui/ToolBarDlg.h"

namespace {

// Monitoring as the window sees it, without cameras: a capture thread that runs until the stop
// word, then reports its end.
std::unique_ptr<platform::WorkerThread> StartStandInCapture() {
    // Set before the thread starts: a stop word left over from an earlier run would end the loop
    // at its first check.
    g_nCaptureCommand.store(kCaptureRun);
    return platform::StartWorkerThread([](std::stop_token token) -> unsigned {
        // Only the stop word or a stop request through the token ends the loop; other words, such
        // as the photo word, leave it running.
        while (g_nCaptureCommand.load() != kCaptureStop && !token.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The thread's last act needs the window to exist still, which is why TearDown() waits for
        // the stop to be seen before it goes on.
        platform::SendWindowMessage(g_pMainDlg, WM_CAPTURE_ENDED);
        return 0;
    });
}

// Emits the signal Qt gives before a menu opens, so the handlers that refresh its items run
// without a popup on the screen.
void ShowMenu(QMenu* menu) {
    emit menu->aboutToShow();
}

// Found by position, as the third entry of the menu bar, so a menu inserted before it breaks the
// lookup.
QMenu* HelpMenu(CWardenDlg& w) {
    return w.MenuBar()->actions().at(2)->menu();
}

// Writes under g_updateMutex, so a thread that reads the address under the same lock cannot see a
// half-assigned string.
void SetHelpPage(const std::string& url) {
    std::lock_guard lock(g_updateMutex);
    g_strHelpUrl = url;
}

}  // namespace

class DesktopDetailsTest : public MainWindowTest {
  protected:
    // The order matters: the capture is told to stop and seen to have stopped while the window
    // still exists. dlg may be null here, as after a test that reset it.
    void TearDown() override {
        if (dlg && dlg->IsMonitoring()) {
            g_nCaptureCommand.store(kCaptureStop);
            // qWaitFor processes events while it waits, up to 10 seconds, so the thread's report
            // can be handled here; a plain sleep would deliver none.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return dlg->Run().m_bCaptureStopped.load() == 1; }, 10000));
        }
        SetHelpPage(WARDEN_HELP_URL);
        MainWindowTest::TearDown();
    }

    // The trailing slash is part of the result, and the tests compare the pane texts with it
    // exactly.
    std::string Folder(const std::string& name) {
        const std::string path = dir.Path() + name + "/";
        ::mkdir(path.c_str(), 0755);
        return path;
    }

    // The options' OK sets or removes the log-on entry: only ever in here.
    testsupport::XdgSandbox xdg;
};

TEST_F(DesktopDetailsTest, TrayMenuOffersTheWindowAndTheMonitoringCommands) {
    // Set before the window is made; with it, the show() further down leaves the window hidden
    // until the tray item brings it back.
    g_settings.m_nAutoHide = 1;
    CWardenDlg& w = Make();
    QMenu* menu = w.TrayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) {
        // A separator is written as "-" so that the comparison also fixes its place among the
        // items.
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(texts, (QStringList{"显示窗口", "开始录像", "停止录像", "拍取照片", "-", "退出"}));
    EXPECT_EQ(menu->defaultAction(), w.TrayItem(0));

    // Enabled as the toolbar's buttons are.
    const std::pair<int, int> follow[] = {
        {ID_START_MONITOR, res::IDC_START},
        {ID_STOP_MONITOR, res::IDC_STOP},
        {ID_TAKE_PHOTO, res::IDC_PHOTO},
    };
    // Both states are tried, so an item stuck on or off fails one of them. True comes last, which
    // leaves the items enabled when they are triggered below.
    for (const bool enabled : {false, true}) {
        for (const auto& [item, button] : follow) {
            w.ToolBar()->EnableButton(button, enabled);
        }
        ShowMenu(menu);
        for (const auto& [item, button] : follow) {
            EXPECT_EQ(w.TrayItem(item)->isEnabled(), enabled) << item;
        }
    }

    // The window hidden behind the tray comes back from the menu.
    w.show();
    EXPECT_FALSE(w.isVisible());
    w.TrayItem(0)->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.m_bStayHidden, 0);

    // Pending messages are delivered and then forgotten first, so that the spy holds only what the
    // trigger causes.
    MessageSpy spy(&w);
    QCoreApplication::processEvents();
    spy.ids.clear();
    w.TrayItem(ID_START_MONITOR)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.ids, std::vector<unsigned>{WM_START_MONITOR});

    // Another word is stored first, so the stop word read afterwards can only come from the menu
    // item.
    g_nCaptureCommand.store(kCaptureRun);
    w.TrayItem(ID_STOP_MONITOR)->trigger();
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);
    w.TrayItem(ID_TAKE_PHOTO)->trigger();
    // The stop word is there as soon as trigger() returns, while the photo word may still arrive
    // as events are processed.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_nCaptureCommand.load() == kCapturePhoto; }));
    EXPECT_EQ(sounds.size(), 1u);

    // Idle, the exit item quits without asking.
    w.TrayItem(ID_APP_EXIT)->trigger();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.TrayIcon()->isVisible());
}

TEST_F(DesktopDetailsTest, QuittingWhileMonitoringAsksAndCancelKeepsRecording) {
    const struct {
        const char* name;
        // Lambdas without captures convert to plain function pointers; the window is an argument
        // because it is made anew for each way.
        void (*quit)(CWardenDlg&);
    } ways[] = {
        {"close box", [](CWardenDlg& w) { w.close(); }},
        {"exit command", [](CWardenDlg& w) { w.OnCommand(ID_APP_EXIT); }},
        {"tray menu", [](CWardenDlg& w) { w.TrayItem(ID_APP_EXIT)->trigger(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        int answer = platform::kIdCancel;
        // The responder holds answer by reference, so the later assignment turns its reply from
        // Cancel to OK. It refers to this turn's variable and is therefore installed again on
        // every turn.
        platform::SetMessageBoxResponder([&](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            EXPECT_EQ(r.style & platform::kMbOkCancel, platform::kMbOkCancel);
            return answer;
        });
        // The list belongs to the fixture and still holds the previous way's boxes; the count of 2
        // below is for one way alone.
        boxes.clear();
        CWardenDlg& w = Make();
        w.show();
        // Placed straight into the run state, the thread makes IsMonitoring() true without a
        // camera.
        w.Run().m_pCaptureThread = StartStandInCapture();
        ASSERT_TRUE(w.IsMonitoring());

        way.quit(w);
        EXPECT_EQ(boxes, std::vector<std::string>{kQuitWhileRecording});
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.TrayIcon()->isVisible());
        EXPECT_TRUE(w.IsMonitoring());
        EXPECT_EQ(g_nCaptureCommand.load(), kCaptureRun);

        answer = platform::kIdOk;
        way.quit(w);
        EXPECT_EQ(boxes.size(), 2u);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.TrayIcon()->isVisible());
        // Checked without waiting: when the quit returns, the capture has already stopped, so the
        // reset below cannot destroy a window its thread still reports to.
        EXPECT_EQ(w.Run().m_bCaptureStopped.load(), 1);
        dlg.reset();
    }
}

TEST_F(DesktopDetailsTest, StatusBarTellsWhatAPhotoRequestGave) {
    const std::string save = Folder("save");
    // The same folder goes into the ini and into memory, so the two sources agree.
    WriteIniString(Ini(), "main", "savepath", save);
    g_settings.m_strSavePath = save;
    g_settings.m_nShowDevDlg = 0;  // the start of the initialisation finds no camera
    CWardenDlg& w = Make();
    platform::StatusBar* bar = w.StatusBar();
    EXPECT_TRUE(bar->Message().isEmpty());

    // Nothing monitored: the request cannot give a photo, and the bar says so.
    w.OnCommand(ID_TAKE_PHOTO);
    EXPECT_EQ(bar->Message(), QString::fromUtf8(kStatusPhotoWhileIdle));
    QTest::mouseClick(w.ToolBar()->Button(res::IDC_PHOTO), Qt::LeftButton);
    EXPECT_EQ(bar->Message(), QString::fromUtf8(kStatusPhotoWhileIdle));

    // The count picks the text: 2 and 1 give the number of photos and the folder, while 0 gives
    // the possible reasons for a failure.
    const struct {
        int saved;
        std::string message;
    } cases[] = {
        {2, "已保存 2 张照片：" + save},
        {1, "已保存 1 张照片：" + save},
        {0, "未能保存照片（没有摄像头画面，或文件夹无法写入）：" + save},
    };
    for (const auto& c : cases) {
        // Emitted by hand in place of a capture; processing events afterwards delivers it even
        // over a queued connection.
        emit w.Run().photosSaved(c.saved);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->Message().toStdString(), c.message);
        // Over the panes, which keep their own texts.
        EXPECT_EQ(bar->Text(3).toStdString(), "视频保存文件夹：" + save);
    }
    // For a few seconds only.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->Message().isEmpty(); }, 20000));
    EXPECT_EQ(bar->Text(3).toStdString(), "视频保存文件夹：" + save);
}

// Two values are told apart: g_settings.m_strSavePath, which OK in the options changes at once,
// and the window's m_strSavePath, which takes it over at a start. The pane shows the first, with a
// note while the two differ.
TEST_F(DesktopDetailsTest, SaveFolderPaneShowsTheFolderTheNextStartTakes) {
    const std::string old = Folder("old");
    const std::string next = Folder("next");
    WriteIniString(Ini(), "main", "savepath", old);
    g_settings.m_strSavePath = old;
    g_settings.m_nShowDevDlg = 0;  // a start takes every camera (none here) without asking
    CWardenDlg& w = Make();
    QCoreApplication::processEvents();  // the start message of the initialisation
    EXPECT_EQ(w.StatusBar()->Text(3).toStdString(), "视频保存文件夹：" + old);

    // The options run modally inside the command, so the step that fills them in is queued
    // beforehand and runs in the dialog's event loop. Capturing by reference works because the
    // command returns only after the dialog has closed.
    const auto chooseInOptions = [&](const std::string& folder, bool fromToolbar = false) {
        QTimer::singleShot(0, [&] {
            auto* options = qobject_cast<COptionsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            auto* edit = qobject_cast<QLineEdit*>(platform::GetDlgItem(options, 1010));
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString(folder));
            auto* ok = qobject_cast<QPushButton*>(platform::GetDlgItem(options, 1));
            ASSERT_NE(ok, nullptr);
            ok->click();
        });
        if (fromToolbar) {
            w.ToolBar()->OnCommand(res::IDC_OPTIONS);
        } else {
            w.OnCommand(ID_OPTIONS);
        }
    };
    chooseInOptions(next);
    EXPECT_EQ(g_settings.m_strSavePath, next);
    EXPECT_EQ(w.m_strSavePath, old);  // recordings still go to the old one until the next start
    EXPECT_EQ(w.StatusBar()->Text(3).toStdString(),
              "视频保存文件夹：" + next + "（下次开始监控录像时生效）");

    // The toolbar's button runs the same dialog; the folder in use again needs no note.
    chooseInOptions(old, true);
    EXPECT_EQ(w.StatusBar()->Text(3).toStdString(), "视频保存文件夹：" + old);
    // Chosen again because the step before made both folders equal, and a start would then have
    // nothing to take up.
    chooseInOptions(next);

    // The next start takes it up.
    platform::SendWindowMessage(&w, WM_START_MONITOR);
    EXPECT_EQ(w.m_strSavePath, next);
    EXPECT_EQ(w.StatusBar()->Text(3).toStdString(), "视频保存文件夹：" + next);
}

TEST_F(DesktopDetailsTest, HelpOpensTheLocalDocumentUntilAHelpSiteIsConfigured) {
    CWardenDlg& w = Make();
    QAction* viewHelp = w.MenuItem(ID_VIEW_README);
    EXPECT_EQ(viewHelp->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(viewHelp->text(), "查看帮助文件");
    const std::string local = g_strAppDir + "help.html";

    // The built-in address and a host under .invalid, a name reserved never to resolve, both count
    // as no site. With the third page the toolbar and the blog item open the site, and the view
    // command turns from help.html to readme.html.
    const struct {
        const char* page;
        bool site;
        std::vector<std::string> viewHelp, toolbar, blog;
    } cases[] = {
        {WARDEN_HELP_URL, false, {local}, {local}, {}},
        {"https://mirror.example.invalid/help", false, {local}, {local}, {}},
        {"https://help.example.org/warden",
         true,
         {g_strAppDir + "readme.html"},
         {"https://help.example.org/warden"},
         {"https://help.example.org/warden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        SetHelpPage(c.page);
        ShowMenu(HelpMenu(w));
        for (const int id : {ID_VISIT_BLOG, ID_FEEDBACK}) {
            EXPECT_EQ(w.MenuItem(id)->isEnabled(), c.site);
            EXPECT_EQ(w.MenuItem(id)->toolTip().contains("[update] help"), !c.site);
        }
        opened.clear();
        w.OnCommand(ID_VIEW_README);
        EXPECT_EQ(opened, c.viewHelp);
        opened.clear();
        QTest::mouseClick(w.ToolBar()->Button(res::IDC_HELP), Qt::LeftButton);
        EXPECT_EQ(opened, c.toolbar);
        opened.clear();
        // Sent past the menu item, which is disabled without a site, so the command itself has to
        // open nothing in the first two cases.
        w.OnCommand(ID_VISIT_BLOG);
        EXPECT_EQ(opened, c.blog);
        // F1 is the local document either way.
        opened.clear();
        QTest::keyClick(&w, Qt::Key_F1);
        EXPECT_EQ(opened, std::vector<std::string>{local});
    }
}

// The argument decides whether a missing address is told: false passes in silence, true shows the
// box. No check is running after either.
TEST_F(DesktopDetailsTest, AnUpdateCheckWithoutAnAddressSaysSo) {
    CWardenDlg& w = Make();
    w.StartUpdateCheck(false);
    EXPECT_EQ(w.m_updateChecks.Running(), 0);
    EXPECT_TRUE(boxes.empty());
    w.StartUpdateCheck(true);
    EXPECT_EQ(w.m_updateChecks.Running(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{kNoUpdateAddressText});
}

TEST_F(DesktopDetailsTest, SmallestWindowKeepsEveryButtonCaptionAndAGrid) {
    CWardenDlg& w = Make();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Qt raises a size below the minimum to the minimum, so asking for 1 by 1 gives the smallest
    // window.
    w.resize(1, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), w.minimumSize());
    // The minimum may not exceed 640 by 480, or that size in the loop below would be raised as
    // well.
    EXPECT_LE(w.minimumWidth(), 640);
    EXPECT_LE(w.minimumHeight(), 480);

    for (const QSize size : {w.minimumSize(), QSize(640, 480), QSize(1200, 900)}) {
        SCOPED_TRACE(size.width());
        w.resize(size);
        QCoreApplication::processEvents();
        CToolBarDlg* bar = w.ToolBar();
        // The toolbar is as tall as its buttons at every size, and holds them whole.
        EXPECT_EQ(bar->height(), bar->NeededHeight());
        for (const int id : {1000, 1001, 1002, 1003, 1004, 1006}) {
            const CIconButton* button = bar->Button(id);
            EXPECT_TRUE(bar->rect().contains(button->geometry())) << id;
            EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()),
                      button->width());
        }
        // QRect::bottom() is the last row inside, so + 1 is the first row below, and 2 is the gap
        // before the preview: a toolbar at 0 with a height of 52 ends at row 51, and the preview
        // starts at 54.
        EXPECT_EQ(w.Preview()->geometry().top(), bar->geometry().bottom() + 1 + 2);
        EXPECT_GT(w.Preview()->height(), 2 * QFontMetrics(w.font()).height());
        EXPECT_EQ(w.StatusBar()->geometry().bottom() + 1, w.height());
        EXPECT_GT(w.StatusBar()->PaneRect(3).width(), 0);
    }
    w.OnCancel();
}
