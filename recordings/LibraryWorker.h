#pragma once

#include <QObject>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

// Tells, from the worker, that an answer is ready; connected on the asking thread to the one
// who asked, so the answer is read there and never reaches one who has gone.
class LibraryReply : public QObject {
    Q_OBJECT

  signals:
    void ready();
};

// The recordings library's own thread: pieces of database work run on it one after another,
// so the window's thread never opens the database or waits on its lock. The queue is bounded;
// a job it cannot take is refused and logged. Destroying the worker stops it: the job under way
// finishes, jobs not yet begun are dropped unrun (each is a whole piece of work, so none is left
// half done), and the thread is joined.
class LibraryWorker {
  public:
    using Job = std::function<void(std::stop_token)>;
    static constexpr size_t kDefaultCapacity = 64;

    explicit LibraryWorker(size_t capacity = kDefaultCapacity);
    ~LibraryWorker();
    LibraryWorker(const LibraryWorker&) = delete;
    LibraryWorker& operator=(const LibraryWorker&) = delete;

    // Queues the job; false, with a warning naming `what`, when the queue is full or the worker
    // stopping.
    bool Post(const char* what, Job job);

    // Runs `work` on the worker and hands its result to `done` on the thread of `receiver`
    // (which must be the calling thread's, or one with an event loop). Nothing is handed over
    // once `receiver` is destroyed. False, and `done` never called, when the job is refused.
    template <class Work, class Done>
    bool Ask(QObject* receiver, const char* what, Work work, Done done);

    size_t Capacity() const { return m_capacity; }

  private:
    void Run(std::stop_token stop);

    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<Job> m_jobs;  // guarded by m_mutex
    std::jthread m_thread;   // last: stops and joins before the queue goes
};

template <class Work, class Done>
bool LibraryWorker::Ask(QObject* receiver, const char* what, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    auto result = std::make_shared<std::optional<Result>>();
    auto reply = std::make_shared<LibraryReply>();
    QObject::connect(
        reply.get(), &LibraryReply::ready, receiver,
        [result, done = std::move(done)]() mutable {
            if (result->has_value()) {
                done(std::move(**result));
            }
        },
        Qt::QueuedConnection);
    // Belongs to no thread: it is only emitted from, and goes with the job wherever it ends.
    reply->moveToThread(nullptr);
    return Post(what, [reply, result, work = std::move(work)](std::stop_token) mutable {
        result->emplace(work());
        emit reply->ready();
    });
}
