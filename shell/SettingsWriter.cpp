#include "shell/SettingsWriter.h"

SettingsWriter::SettingsWriter(size_t bound) : m_bound(bound == 0 ? 1 : bound) {}

SettingsWriter::~SettingsWriter() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        {
            std::lock_guard lock(m_mutex);  // the stop cannot slip between a check and a wait
        }
        m_work.notify_all();
        m_thread.join();
    }
}

std::future<bool> SettingsWriter::Post(Job job) {
    std::packaged_task<bool()> task(std::move(job));
    std::future<bool> done = task.get_future();
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_jobs.size() < m_bound; });
        m_jobs.push_back(std::move(task));
        if (!m_thread.joinable()) {
            m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
        }
    }
    m_work.notify_one();
    return done;
}

void SettingsWriter::Flush() {
    Post([] { return true; }).wait();
}

void SettingsWriter::Run(std::stop_token stop) {
    for (;;) {
        std::packaged_task<bool()> task;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return !m_jobs.empty() || stop.stop_requested(); });
            // A stop still writes what is queued: nothing changed is lost at exit.
            if (m_jobs.empty()) {
                return;
            }
            task = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        m_room.notify_one();
        task();
    }
}
