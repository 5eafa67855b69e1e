#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace platform {

// A worker thread that reports whether it runs and how it ended. Destroying the object asks the
// body to stop through its stop token and joins it, unless it was left behind.
class WorkerThread {
  public:
    using Body = std::function<unsigned(std::stop_token)>;

    explicit WorkerThread(Body body);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool IsRunning() const { return m_state->running.load(std::memory_order_acquire); }
    // The body's result once it has returned; none while it runs.
    std::optional<unsigned> ExitCode() const;
    void RequestStop() { m_thread.request_stop(); }
    void Join();
    // Asks the body to stop and stops waiting for it: a thread stuck where no stop reaches it
    // (a dead disk, a driver) is left to end by itself, and nobody joins it any more. What the
    // body uses must outlive it; a program leaving a thread behind ends without tearing down.
    void Abandon();
    bool Abandoned() const { return m_abandoned; }

  private:
    struct State {
        std::atomic<bool> running{true};
        std::atomic<unsigned> exitCode{0};  // the body's result once running is false
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_abandoned = false;
    std::jthread m_thread;
};

// Starts a worker at normal priority.
std::unique_ptr<WorkerThread> StartWorkerThread(WorkerThread::Body body);

}  // namespace platform

namespace platform {

// Sleeps for the given time unless a stop is requested first; true when the time ran out.
bool SleepUnlessStopped(std::stop_token token, std::chrono::milliseconds duration);

// Lets the calling thread run only when threads of normal priority leave time over (nice 10),
// for work that may lag but must never slow down the rest. False when the system refused.
bool LowerCurrentThreadPriority();

}  // namespace platform
