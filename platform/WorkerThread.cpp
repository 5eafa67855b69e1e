/*
 * Runs a body on its own thread and publishes its end through a small shared state. The exit code
 * is stored before the running flag is cleared, so whoever sees the flag down also sees the code.
 */
#include "platform/WorkerThread.h"

namespace platform {

// The lambda holds its own reference to the state, so an abandoned thread can still store its
// result after the object is gone.
WorkerThread::WorkerThread(Body body)
    : m_thread([state = m_state, body = std::move(body)](std::stop_token token) {
          const unsigned code = body(token);
          state->exitCode.store(code, std::memory_order_release);
          state->running.store(false, std::memory_order_release);
      }) {}

WorkerThread::~WorkerThread() {
    Join();
}

std::optional<unsigned> WorkerThread::ExitCode() const {
    if (IsRunning()) {
        return std::nullopt;
    }
    return m_state->exitCode.load(std::memory_order_acquire);
}

void WorkerThread::Join() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void WorkerThread::Abandon() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.detach();
        m_abandoned = true;
    }
}

std::unique_ptr<WorkerThread> StartWorkerThread(WorkerThread::Body body) {
    return std::make_unique<WorkerThread>(std::move(body));
}

}  // namespace platform

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace platform {

bool SleepUnlessStopped(std::stop_token token, std::chrono::milliseconds duration) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true, so only the timeout or a stop request ends the wait, not a
    // spurious wakeup.
    cv.wait_for(lock, token, duration, [] { return false; });
    return !token.stop_requested();
}

bool LowerCurrentThreadPriority() {
    // On Linux a thread's nice value is its own: this leaves the other threads as they are.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10) == 0;
}

}  // namespace platform
