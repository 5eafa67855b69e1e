#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>

namespace platform {

namespace {

// A signal handler can reach nothing but a global; this is the write end of the watcher's pipe.
std::atomic<int> g_signalWriteFd{-1};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[3];
bool g_installed[3] = {};

extern "C" void OnTerminationSignal(int sig) {
    const int fd = g_signalWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        return;
    }
    m_read = UniqueFd(fds[0]);
    m_write = UniqueFd(fds[1]);
    g_signalWriteFd.store(m_write.get());
    m_notifier = new QSocketNotifier(m_read.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignalWatcher::OnReadable);

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal ignored when we started (nohup ignores SIGHUP) was ignored on purpose by
        // whoever started us; it stays ignored.
        struct sigaction current {};
        g_installed[i] = ::sigaction(kSignals[i], nullptr, &current) == 0 &&
                         current.sa_handler != SIG_IGN &&
                         ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    // Only the newest watcher holds the handlers; an older one going away leaves them alone.
    int mine = m_write.get();
    if (!m_write || !g_signalWriteFd.compare_exchange_strong(mine, -1)) {
        return;
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_installed[i]) {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
            g_installed[i] = false;
        }
    }
}

void TerminationSignalWatcher::OnReadable() {
    unsigned char byte = 0;
    while (::read(m_read.get(), &byte, 1) == 1) {
        emit terminationRequested(byte);
    }
}

}  // namespace platform
