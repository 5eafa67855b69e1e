#include <gtest/gtest.h>
#include <signal.h>

#include <QSignalSpy>
#include <QTest>

#include "platform/TerminationSignals.h"

namespace {

// Sets a signal's disposition for the test and puts the old one back.
class ScopedDisposition {
  public:
    ScopedDisposition(int sig, void (*handler)(int)) : m_sig(sig) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &m_old);
    }
    ~ScopedDisposition() { ::sigaction(m_sig, &m_old, nullptr); }

  private:
    int m_sig;
    struct sigaction m_old {};
};

void (*HandlerOf(int sig))(int) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    return current.sa_handler;
}

}  // namespace

TEST(TerminationSignals, AnIgnoredSignalStaysIgnoredTheOthersAreWatched) {
    // As under nohup: SIGHUP ignored by whoever started the program.
    const ScopedDisposition hup(SIGHUP, SIG_IGN);
    const ScopedDisposition term(SIGTERM, SIG_DFL);
    {
        platform::TerminationSignalWatcher watcher;
        QSignalSpy spy(&watcher, &platform::TerminationSignalWatcher::terminationRequested);
        EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
        EXPECT_NE(HandlerOf(SIGTERM), SIG_DFL);
        EXPECT_NE(HandlerOf(SIGTERM), SIG_IGN);

        ::raise(SIGHUP);
        ::raise(SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    }
    // The watcher leaves every disposition as it found it.
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
}
