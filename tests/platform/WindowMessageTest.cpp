#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/TickCount.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"

using namespace std::chrono_literals;

namespace {

// A window that records where and what it was sent.
class Receiver : public QObject {
  public:
    intptr_t OnWindowMessage(const platform::WindowMessage& msg) {
        handledOn = QThread::currentThread();
        last = msg;
        ++count;
        return static_cast<intptr_t>(msg.wParam) * 10 + msg.lParam;
    }
    bool event(QEvent* e) override {
        return platform::DispatchWindowMessage(
                   e,
                   [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); }) ||
               QObject::event(e);
    }

    QThread* handledOn = nullptr;
    platform::WindowMessage last;
    std::atomic<int> count{0};
};

template <typename Pred>
bool PumpUntil(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!pred() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return pred();
}

}  // namespace

TEST(WindowMessages, PostReturnsAtOnceAndIsHandledLater) {
    Receiver r;
    platform::PostWindowMessage(&r, 1034, 1, 2);
    EXPECT_EQ(r.count.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.count.load(), 1);
    EXPECT_EQ(r.last.id, 1034u);
    EXPECT_EQ(r.last.wParam, 1u);
    EXPECT_EQ(r.last.lParam, 2);
}

TEST(WindowMessages, SendOnTheOwningThreadRunsDirectly) {
    Receiver r;
    EXPECT_EQ(platform::SendWindowMessage(&r, 1036, 2, 3), 23);
    EXPECT_EQ(r.count.load(), 1);
    EXPECT_EQ(r.handledOn, QThread::currentThread());
}

TEST(WindowMessages, SendFromAWorkerBlocksUntilHandledOnTheOwner) {
    Receiver r;
    std::atomic<intptr_t> result{-1};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        result = platform::SendWindowMessage(&r, 1035, 4, 5);
        returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());  // nobody has dispatched yet
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 45);
    EXPECT_EQ(r.handledOn, QThread::currentThread());
}

TEST(MessageBoxHelper, WorkerWaitsForTheBoxOnTheUiThread) {
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = platform::ShowMessageBox(nullptr, "磁盘空间不足", "Warden",
                                          platform::kMbOkCancel | platform::kMbIconWarning);
    });
    // The box runs its own loop on this thread; answer it from inside that loop.
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int answerWhileOpen = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                text = box->text();
                title = box->windowTitle();
                icon = box->icon();
                answerWhileOpen = answer.load();
                box->button(QMessageBox::Cancel)->click();
                poll.stop();
                return;
            }
        }
    });
    poll.start(10);
    ASSERT_TRUE(PumpUntil([&] { return answer.load() != 0; }));
    worker.join();
    EXPECT_EQ(text, "磁盘空间不足");
    EXPECT_EQ(title, "Warden");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(answerWhileOpen, 0);  // the worker was still waiting
    EXPECT_EQ(answer.load(), platform::kIdCancel);
}

TEST(MessageBoxHelper, ResponderAnswersInPlaceOfTheBox) {
    std::vector<platform::MessageBoxRequest> seen;
    platform::SetMessageBoxResponder([&](const platform::MessageBoxRequest& r) {
        seen.push_back(r);
        return platform::kIdYes;
    });
    EXPECT_EQ(platform::ShowMessageBox(nullptr, "text", "caption", platform::kMbYesNo),
              platform::kIdYes);
    platform::SetMessageBoxResponder(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "text");
    EXPECT_EQ(seen[0].caption, "caption");
    EXPECT_EQ(seen[0].style, static_cast<unsigned>(platform::kMbYesNo));
}

TEST(TickCount, SeamReplacesAndRestoresTheClock) {
    platform::SetTickSource([] { return 0xFFFFFFF0u; });
    EXPECT_EQ(platform::GetTickCount(), 0xFFFFFFF0u);
    platform::SetTickSource(nullptr);
    const uint32_t a = platform::GetTickCount();
    std::this_thread::sleep_for(20ms);
    const uint32_t b = platform::GetTickCount();
    EXPECT_GE(static_cast<uint32_t>(b - a), 20u);  // wrapping difference, as callers compute it
}

TEST(TickCount, FollowsTheSteadyClockAndWrapsAsItDoes) {
    using std::chrono::milliseconds;
    std::atomic<int64_t> ms{0xFFFFFFF0LL};
    platform::SetSteadyClockSource([&] { return platform::SteadyTime(milliseconds(ms.load())); });
    EXPECT_EQ(platform::GetTickCount(), 0xFFFFFFF0u);
    ms += 0x20;
    EXPECT_EQ(platform::GetTickCount(), 0x10u);
    // A tick moved apart wins until it is let go.
    platform::SetTickSource([] { return 7u; });
    EXPECT_EQ(platform::GetTickCount(), 7u);
    platform::SetTickSource(nullptr);
    EXPECT_EQ(platform::GetTickCount(), 0x10u);
    platform::SetSteadyClockSource(nullptr);
}

TEST(WorkerThreadHelper, ReportsRunningThenItsResult) {
    std::atomic<bool> release{false};
    auto worker = platform::StartWorkerThread([&](std::stop_token) -> unsigned {
        while (!release.load()) {
            std::this_thread::sleep_for(1ms);
        }
        return 7;
    });
    EXPECT_TRUE(worker->IsRunning());
    EXPECT_EQ(worker->ExitCode(), std::nullopt);
    release = true;
    worker->Join();
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_EQ(worker->ExitCode(), std::optional<unsigned>(7u));
}

TEST(WorkerThreadHelper, DestroyingAskedTheBodyToStop) {
    std::atomic<bool> sawStop{false};
    {
        auto worker = platform::StartWorkerThread([&](std::stop_token token) -> unsigned {
            while (platform::SleepUnlessStopped(token, 1000ms)) {
            }
            sawStop = true;
            return 0;
        });
    }
    EXPECT_TRUE(sawStop.load());
}
