#include <signal.h>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "MainWindowFixture.h"
#include "shell/MessageIds.h"
#include "ui/AboutDlg.h"

using namespace std::chrono_literals;

namespace {

// Stands in for the capture thread: runs until told to stop, then reports its end through a
// blocking send, as the real one does.
std::unique_ptr<platform::WorkerThread> StartStandInCapture(std::atomic<bool>& reported) {
    g_nCaptureCommand.store(kCaptureRun);
    return platform::StartWorkerThread([&reported](std::stop_token token) -> unsigned {
        while (g_nCaptureCommand.load() != kCaptureStop && !token.stop_requested()) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(150ms);  // a last pass takes a while
        platform::SendWindowMessage(g_pMainDlg, WM_CAPTURE_ENDED);
        reported = true;
        return 0;
    });
}

}  // namespace

class ShutdownTest : public MainWindowTest {
  protected:
    void ExpectWholeSequenceRan(CWardenDlg& w, const QRect& outer) {
        EXPECT_EQ(ReadIniInt(Ini(), "window", "left", -1), outer.left());
        EXPECT_EQ(ReadIniInt(Ini(), "window", "top", -1), outer.top());
        EXPECT_EQ(ReadIniInt(Ini(), "window", "right", -1), outer.left() + outer.width());
        EXPECT_EQ(ReadIniInt(Ini(), "window", "bottom", -1), outer.top() + outer.height());
        EXPECT_TRUE(reported.load());
        EXPECT_EQ(w.Run().m_bCaptureStopped.load(), 1);
        EXPECT_FALSE(w.Run().m_pCaptureThread->IsRunning());
        EXPECT_FALSE(w.TrayIcon()->isVisible());
        EXPECT_FALSE(w.isVisible());
    }

    std::atomic<bool> reported{false};
};

TEST_F(ShutdownTest, CloseBoxStopsCaptureAndWaitsForItsReport) {
    CWardenDlg& w = Make();
    w.Run().m_pCaptureThread = StartStandInCapture(reported);
    QRect outer;
    QTimer::singleShot(0, &w, [&] {
        w.resize(760, 540);
        outer = w.frameGeometry();
        w.close();
    });
    const int result = w.exec();
    EXPECT_EQ(result, QDialog::Rejected);
    ExpectWholeSequenceRan(w, outer);
}

TEST_F(ShutdownTest, ExitCommandRunsTheSameSequence) {
    CWardenDlg& w = Make();
    w.Run().m_pCaptureThread = StartStandInCapture(reported);
    QRect outer;
    QTimer::singleShot(0, &w, [&] {
        outer = w.frameGeometry();
        w.OnCommand(ID_APP_EXIT);
    });
    w.exec();
    ExpectWholeSequenceRan(w, outer);
}

TEST_F(ShutdownTest, TerminationSignalsRunTheSequence) {
    // Run under nohup, the test starts with SIGHUP ignored, which the window rightly leaves
    // alone: each signal is taken as a plain start has it, and given back afterwards.
    std::vector<std::pair<int, struct sigaction>> ignored;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            ignored.emplace_back(sig, current);
            ::signal(sig, SIG_DFL);
        }
    }
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        reported = false;
        CWardenDlg& w = Make();
        w.Run().m_pCaptureThread = StartStandInCapture(reported);
        QRect outer;
        // Once the remembered size has settled on the shown window.
        QTimer::singleShot(200, &w, [&] {
            outer = w.frameGeometry();
            ::raise(sig);
        });
        w.exec();
        ExpectWholeSequenceRan(w, outer);
        // Whoever sent the signal wants the end: nobody is asked.
        EXPECT_TRUE(boxes.empty());
        dlg.reset();
    }
    for (const auto& [sig, action] : ignored) {
        ::sigaction(sig, &action, nullptr);
    }
}

TEST_F(ShutdownTest, ACaptureThreadThatNeverEndsIsLeftBehindAndTheWindowStillGoes) {
    // A capture thread stuck where nothing reaches it: it heeds neither the command word nor
    // its stop token until the test lets it go.
    struct Stuck {
        std::mutex mutex;
        std::condition_variable released;
        bool free = false;
        std::atomic<bool> ended{false};
    };
    auto stuck = std::make_shared<Stuck>();
    CWardenDlg& w = Make();
    g_nCaptureCommand.store(kCaptureRun);
    w.Run().m_pCaptureThread = platform::StartWorkerThread([stuck](std::stop_token) -> unsigned {
        std::unique_lock lock(stuck->mutex);
        while (!stuck->free) {
            stuck->released.wait_for(lock, 50ms);
        }
        stuck->ended = true;
        return 0;
    });
    // Should the shutdown wait for it for good, fail rather than hang.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        ADD_FAILURE() << "the shutdown waited for a capture thread that never ends";
        std::quick_exit(1);
    });
    rescue.start(60000);
    QTimer::singleShot(0, &w, [&] { w.close(); });
    EXPECT_EQ(w.exec(), QDialog::Rejected);
    rescue.stop();
    EXPECT_TRUE(w.LeftThreadsBehind());
    EXPECT_TRUE(w.Run().m_pCaptureThread->IsRunning());
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);
    EXPECT_FALSE(w.TrayIcon()->isVisible());
    EXPECT_NE(ReadIniInt(Ini(), "window", "right", 0), 0);
    // Nothing joins it any more: the window goes at once.
    dlg.reset();
    {
        std::lock_guard lock(stuck->mutex);
        stuck->free = true;
    }
    stuck->released.notify_all();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stuck->ended.load(); }, 30000));
}

TEST_F(ShutdownTest, NoCaptureThreadMeansNoWait) {
    CWardenDlg& w = Make();
    QTimer::singleShot(0, &w, [&] { w.close(); });
    w.exec();
    EXPECT_FALSE(w.TrayIcon()->isVisible());
    EXPECT_NE(ReadIniInt(Ini(), "window", "right", 0), 0);
}

TEST_F(ShutdownTest, CaptureThatAlreadyEndedIsNotWaitedFor) {
    CWardenDlg& w = Make();
    w.Run().m_pCaptureThread = platform::StartWorkerThread([](std::stop_token) { return 0u; });
    w.Run().m_pCaptureThread->Join();
    QTimer::singleShot(0, &w, [&] { w.close(); });
    w.exec();
    EXPECT_FALSE(w.isVisible());
}

namespace {

// Counts the about dialogs that come up.
class AboutCounter : public QObject {
  public:
    AboutCounter() { qApp->installEventFilter(this); }
    ~AboutCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<CAboutDlg*>(watched) != nullptr) {
            ++shown;
        }
        return false;
    }
};

// Whatever runs a loop of its own or pops up over the window.
QWidget* OpenDialogOrMenu() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup;
    }
    return QApplication::activeModalWidget();
}

}  // namespace

TEST_F(ShutdownTest, TerminationClosesOpenDialogsAndMenusAndEnds) {
    struct Case {
        const char* name;
        std::function<void(CWardenDlg&)> open;  // returns once what it opened has closed
        int aboutDialogs;
    };
    const Case cases[] = {
        {"about dialog from the help menu",
         [](CWardenDlg& w) { w.MenuItem(ID_APP_ABOUT)->trigger(); }, 1},
        {"the window's own menu",
         [](CWardenDlg& w) {
             QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50),
                                     w.mapToGlobal(QPoint(50, 50)));
             QCoreApplication::sendEvent(&w, &event);
         },
         0},
        {"a pull-down menu of the menu bar",
         [](CWardenDlg& w) { w.MenuBar()->actions()[2]->menu()->popup(w.mapToGlobal(QPoint())); },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutCounter abouts;
        CWardenDlg& w = Make();
        bool openWhenSignalled = false;
        bool stuck = false;
        QTimer::singleShot(0, &w, [&] {
            // Once the dialog or menu is up (inside its own loop where it has one).
            QTimer::singleShot(0, &w, [&] {
                openWhenSignalled = OpenDialogOrMenu() != nullptr;
                ::raise(SIGTERM);
            });
            c.open(w);
        });
        // Only a safety net, so a regression fails instead of hanging the run.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            stuck = true;
            while (QWidget* open = OpenDialogOrMenu()) {
                open->close();
            }
        });
        rescue.start(30000);
        const int result = w.exec();
        rescue.stop();
        EXPECT_TRUE(openWhenSignalled);
        EXPECT_FALSE(stuck) << "the shutdown waited for the dialog or menu";
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(OpenDialogOrMenu(), nullptr);
        EXPECT_FALSE(w.TrayIcon()->isVisible());
        EXPECT_NE(ReadIniInt(Ini(), "window", "right", 0), 0);
        // Nothing left over acts after the shutdown.
        QCoreApplication::processEvents();
        EXPECT_EQ(abouts.shown, c.aboutDialogs);
        dlg.reset();
    }
}
