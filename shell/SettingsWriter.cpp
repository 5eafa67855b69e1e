#include "shell/SettingsWriter.h"

SettingsWriter::SettingsWriter(size_t bound) : m_bound(bound == 0 ? 1 : bound) {}

SettingsWriter::~SettingsWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

SettingsWriter::Ticket SettingsWriter::Post(Job job, bool waited) {
    Ticket ticket = 0;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_jobs.size() < m_bound; });
        ticket = m_next++;
        m_jobs.push_back(Entry{ticket, std::move(job), waited});
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { Run(); });
        }
    }
    m_work.notify_one();
    return ticket;
}

bool SettingsWriter::Wait(Ticket ticket) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_done >= ticket; });
    const auto found = m_results.find(ticket);
    if (found == m_results.end()) {
        return true;
    }
    const bool result = found->second;
    m_results.erase(found);
    return result;
}

void SettingsWriter::Flush() {
    Wait(Post([] { return true; }));
}

void SettingsWriter::Run() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return !m_jobs.empty() || m_stopping; });
            // A stop still writes what is queued: nothing changed is lost at exit.
            if (m_jobs.empty()) {
                return;
            }
            entry = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        m_changed.notify_all();
        const bool result = entry.job();
        {
            std::lock_guard lock(m_mutex);
            m_done = entry.ticket;
            if (entry.waited) {
                m_results[entry.ticket] = result;
            }
        }
        m_changed.notify_all();
    }
}
