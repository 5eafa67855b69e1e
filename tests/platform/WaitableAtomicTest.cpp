#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "platform/WaitableAtomic.h"

namespace {

using namespace std::chrono_literals;

// A wait far longer than any test: only a change or a stop can end it.
constexpr auto kForever = std::chrono::hours(24);

TEST(WaitableAtomic, AWaiterIsWokenByTheChangeItselfOrByAStop) {
    platform::WaitableAtomic<int> word(1);
    struct Case {
        const char* name;
        std::function<void(platform::WaitableAtomic<int>&, std::stop_source&)> act;
        int seen;  // what the waiter finds
    };
    const Case cases[] = {
        {"store", [](auto& w, auto&) { w.store(0); }, 0},
        {"exchange", [](auto& w, auto&) { w.exchange(2); }, 2},
        {"compare and swap",
         [](auto& w, auto&) {
             int expected = 1;
             w.compare_exchange_strong(expected, 0);
         },
         0},
        {"stop", [](auto&, auto& stop) { stop.request_stop(); }, 1},
    };
    for (const Case& c : cases) {
        word.store(1);
        std::stop_source stop;
        std::promise<int> woken;
        std::jthread waiter(
            [&] { woken.set_value(word.WaitForChange(1, kForever, stop.get_token())); });
        std::this_thread::sleep_for(20ms);  // the waiter is most likely waiting by now
        c.act(word, stop);
        auto result = woken.get_future();
        ASSERT_EQ(result.wait_for(60s), std::future_status::ready) << c.name;
        EXPECT_EQ(result.get(), c.seen) << c.name;
    }
}

TEST(WaitableAtomic, AValueAlreadyChangedIsNotWaitedForAndAFailedSwapChangesNothing) {
    platform::WaitableAtomic<int> word(2);
    EXPECT_EQ(word.WaitForChange(1, kForever), 2);
    int expected = 1;
    EXPECT_FALSE(word.compare_exchange_strong(expected, 0));
    EXPECT_EQ(expected, 2);
    EXPECT_EQ(word.load(), 2);
    // Without a change the wait ends with its time.
    EXPECT_EQ(word.WaitForChange(2, 1ms), 2);
}

}  // namespace
