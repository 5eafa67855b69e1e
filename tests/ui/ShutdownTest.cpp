#include <signal.h>

#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "MainWindowFixture.h"
#include "shell/MessageIds.h"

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
        EXPECT_EQ(w.m_bCaptureStopped.load(), 1);
        EXPECT_FALSE(w.m_pCaptureThread->IsRunning());
        EXPECT_FALSE(w.TrayIcon()->isVisible());
        EXPECT_FALSE(w.isVisible());
    }

    std::atomic<bool> reported{false};
};

TEST_F(ShutdownTest, CloseBoxStopsCaptureAndWaitsForItsReport) {
    CWardenDlg& w = Make();
    w.m_pCaptureThread = StartStandInCapture(reported);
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
    w.m_pCaptureThread = StartStandInCapture(reported);
    QRect outer;
    QTimer::singleShot(0, &w, [&] {
        outer = w.frameGeometry();
        w.OnCommand(ID_APP_EXIT);
    });
    w.exec();
    ExpectWholeSequenceRan(w, outer);
}

TEST_F(ShutdownTest, TerminationSignalsRunTheSequence) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        reported = false;
        CWardenDlg& w = Make();
        w.m_pCaptureThread = StartStandInCapture(reported);
        QRect outer;
        // Once the remembered size has settled on the shown window.
        QTimer::singleShot(200, &w, [&] {
            outer = w.frameGeometry();
            ::raise(sig);
        });
        w.exec();
        ExpectWholeSequenceRan(w, outer);
        dlg.reset();
    }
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
    w.m_pCaptureThread = platform::StartWorkerThread([](std::stop_token) { return 0u; });
    w.m_pCaptureThread->Join();
    QTimer::singleShot(0, &w, [&] { w.close(); });
    w.exec();
    EXPECT_FALSE(w.isVisible());
}
