#include "shell/SettingsWriter.h"

#include "shell/ShellLog.h"

SettingsWriter::SettingsWriter(size_t bound) : m_bound(bound == 0 ? 1 : bound) {}

SettingsWriter::~SettingsWriter() {
    if (!m_thread.joinable()) {
        return;
    }
    // A stop still writes what is queued: nothing changed is lost at exit.
    const bool written = Flush(kCloseLimit);
    m_thread.request_stop();
    if (written) {
        m_thread.join();
    } else {
        qCWarning(lcShell) << "the settings file was not written within" << kCloseLimit.count()
                           << "ms; its writer is left to finish";
        m_thread.detach();
    }
}

SettingsWriter::Ticket SettingsWriter::Post(Job job, bool waited) {
    Ticket ticket = 0;
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return m_state->jobs.size() < m_bound; });
        ticket = m_state->next++;
        m_state->jobs.push_back(Entry{ticket, std::move(job), waited});
        if (!m_thread.joinable()) {
            m_thread = std::jthread(
                [state = m_state](std::stop_token stop) { Run(state, std::move(stop)); });
        }
    }
    m_state->work.notify_one();
    return ticket;
}

bool SettingsWriter::Wait(Ticket ticket) {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return m_state->done >= ticket; });
    const auto found = m_state->results.find(ticket);
    if (found == m_state->results.end()) {
        return true;
    }
    const bool result = found->second;
    m_state->results.erase(found);
    return result;
}

bool SettingsWriter::Flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_state->mutex);
    const Ticket last = m_state->next - 1;
    return m_state->changed.wait_for(lock, limit, [&] { return m_state->done >= last; });
}

void SettingsWriter::Run(const std::shared_ptr<State>& state, std::stop_token stop) {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(state->mutex);
            state->work.wait(lock, stop, [&] { return !state->jobs.empty(); });
            if (state->jobs.empty()) {
                return;  // stopped, with nothing left to write
            }
            entry = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        state->changed.notify_all();
        const bool result = entry.job();
        {
            std::lock_guard lock(state->mutex);
            state->done = entry.ticket;
            if (entry.waited) {
                state->results[entry.ticket] = result;
            }
        }
        state->changed.notify_all();
    }
}
