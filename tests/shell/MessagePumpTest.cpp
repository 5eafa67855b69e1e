#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

#include "platform/WindowMessage.h"
#include "shell/MessagePump.h"

namespace {

// A window that answers numbered messages and counts its paints.
class Target : public QWidget {
  public:
    intptr_t OnWindowMessage(const platform::WindowMessage& msg) {
        handledOnUiThread = QThread::currentThread() == qApp->thread();
        return static_cast<intptr_t>(msg.wParam) * 2;
    }

    bool handledOnUiThread = false;
    int paints = 0;

  protected:
    bool event(QEvent* e) override {
        return platform::DispatchWindowMessage(
                   e,
                   [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); }) ||
               QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::darkGreen);
    }
};

// Upper bound on pump rounds; a pump that never answers fails instead of hanging.
constexpr int kMaxRounds = 200;

TEST(PumpMessagesForTest, AnswersABlockingSendFromAnotherThread) {
    Target target;
    std::atomic<bool> answered{false};
    std::atomic<intptr_t> result{0};
    std::thread sender([&] {
        result = platform::SendWindowMessage(&target, 1035, 21);
        answered = true;
    });
    int rounds = 0;
    while (!answered && rounds++ < kMaxRounds) {
        EXPECT_EQ(PumpMessagesFor(100), 1);
    }
    sender.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(target.handledOnUiThread);
}

TEST(PumpMessagesForTest, KeepsWindowsPainting) {
    Target target;
    target.resize(120, 80);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    target.paints = 0;
    target.update();
    int rounds = 0;
    while (target.paints == 0 && rounds++ < kMaxRounds) {
        EXPECT_EQ(PumpMessagesFor(50), 1);
    }
    EXPECT_GT(target.paints, 0);
}

TEST(PumpMessagesForTest, ZeroAndNegativeTimeRunOut) {
    EXPECT_EQ(PumpMessagesFor(0), 1);
    EXPECT_EQ(PumpMessagesFor(-5), 1);
}

TEST(PumpMessagesForTest, ReturnsZeroWhenTheApplicationQuits) {
    int result = -1;
    // The pump runs inside the application's loop, as it does in the main window's handlers;
    // its own limit is far beyond the quit.
    QTimer::singleShot(0, qApp, [&] {
        QTimer::singleShot(10, qApp, &QCoreApplication::quit);
        result = PumpMessagesFor(60000);
    });
    qApp->exec();
    EXPECT_EQ(result, 0);
}

// A shutdown that pumps until a worker is done, after the application was told to quit: each
// pump ends at once, yet the worker's blocking send is still answered.
TEST(PumpMessagesForTest, AfterAQuitBlockingSendsAreStillAnswered) {
    Target target;
    std::atomic<bool> answered{false};
    bool answeredWhilePumping = false;
    int lastResult = -1;
    QTimer::singleShot(0, qApp, [&] {
        QCoreApplication::quit();
        std::thread sender([&] {
            platform::SendWindowMessage(&target, 1035, 1);
            answered = true;
        });
        int rounds = 0;
        while (!answered && rounds++ < kMaxRounds) {
            lastResult = PumpMessagesFor(100);
            if (lastResult == 0 && !answered) {
                QThread::msleep(5);
            }
        }
        answeredWhilePumping = answered;
        if (!answered) {
            // Unblock the sender so the test fails instead of hanging.
            QCoreApplication::processEvents();
        }
        sender.join();
    });
    qApp->exec();
    EXPECT_TRUE(answeredWhilePumping);
    EXPECT_EQ(lastResult, 0);
}

TEST(PumpMessagesForTest, PumpOnAWorkerThreadEndsWhenItsThreadQuits) {
    std::atomic<int> result{-1};
    std::atomic<bool> started{false};
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, &context, [&] {
        started = true;
        result = PumpMessagesFor(60000);
    });
    worker.start();
    while (!started) {
        QThread::yieldCurrentThread();
    }
    // Whether the quit arrives before or during the pump, it ends the pump.
    worker.quit();
    ASSERT_TRUE(worker.wait(QDeadlineTimer(30000)));
    EXPECT_EQ(result, 0);
}

}  // namespace
