#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <thread>

#include "platform/WindowMessage.h"

namespace {

class Receiver : public QObject {
  public:
    intptr_t OnWindowMessage(const platform::WindowMessage& msg) {
        ++count;
        return static_cast<intptr_t>(msg.wParam) + 100;
    }
    bool event(QEvent* e) override {
        return platform::DispatchWindowMessage(
                   e,
                   [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); }) ||
               QObject::event(e);
    }
    std::atomic<int> count{0};
};

}  // namespace

TEST(StoppableSend, WaitsForTheHandlerLikeAPlainSend) {
    Receiver r;
    std::atomic<intptr_t> result{-1};
    std::jthread worker(
        [&](std::stop_token stop) { result = platform::SendWindowMessage(&r, 1036, 2, 0, stop); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }, 30000));
    EXPECT_EQ(result.load(), 102);
    EXPECT_EQ(r.count.load(), 1);
}

TEST(StoppableSend, StopEndsTheWaitAndDropsTheMessage) {
    Receiver r;
    std::atomic<intptr_t> result{-1};
    std::atomic<bool> sending{false};
    std::jthread worker([&](std::stop_token stop) {
        sending = true;
        sending.notify_all();
        result = platform::SendWindowMessage(&r, 1036, 2, 0, stop);
    });
    // This thread does not dispatch, so the send cannot be handled; the stop ends it anyway, and
    // the message, though queued, never reaches the handler.
    sending.wait(false);
    worker.request_stop();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.count.load(), 0);
}

TEST(StoppableSend, OnTheTargetsThreadTheHandlerRunsDirectly) {
    Receiver r;
    std::stop_source source;
    EXPECT_EQ(platform::SendWindowMessage(&r, 1036, 1, 0, source.get_token()), 101);
    source.request_stop();
    EXPECT_EQ(platform::SendWindowMessage(&r, 1036, 1, 0, source.get_token()), 0);
    EXPECT_EQ(r.count.load(), 1);
}
