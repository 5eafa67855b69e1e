/*
 * Runs queued jobs one at a time on a single thread. Post appends under the mutex and wakes Run,
 * which takes the oldest job and calls it with the mutex released. A stop request ends the loop at
 * its next wait, and the destructor joins the thread before it clears what is left.
 */
#include "recordings/LibraryWorker.h"

#include "recordings/RecordingsLog.h"

LibraryWorker::LibraryWorker(size_t capacity)
    : m_capacity(capacity), m_thread([this](std::stop_token stop) { Run(stop); }) {}

LibraryWorker::~LibraryWorker() {
    m_thread.request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    if (!m_jobs.empty()) {
        qCInfo(lcRecording) << "the recordings library stops;" << m_jobs.size()
                            << "pieces of database work not begun are dropped";
    }
    m_jobs.clear();
}

bool LibraryWorker::Post(const char* what, Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.get_stop_token().stop_requested()) {
            qCWarning(lcRecording)
                << "the recordings library is stopping:" << what << "is not done";
            return false;
        }
        if (m_jobs.size() >= m_capacity) {
            qCWarning(lcRecording) << "the recordings library has" << m_jobs.size()
                                   << "pieces of work waiting:" << what << "is refused";
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void LibraryWorker::Run(std::stop_token stop) {
    while (true) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Given the token, request_stop wakes this wait even while the queue is empty.
            m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); });
            if (stop.stop_requested()) {
                return;  // what is still queued is dropped
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run outside the lock, as a job that posts another would otherwise lock m_mutex twice.
        job(stop);
    }
}
