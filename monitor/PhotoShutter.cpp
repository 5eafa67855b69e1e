#include "monitor/PhotoShutter.h"

#include "monitor/MonitorLog.h"
#include "platform/Sound.h"
#include "shell/Globals.h"

namespace {

constexpr size_t kMaxWaiting = 4;

}  // namespace

PhotoShutter::PhotoShutter() : m_thread([this](std::stop_token stop) { Run(stop); }) {}

PhotoShutter::~PhotoShutter() = default;

void PhotoShutter::Request(const std::string& soundPath) {
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.size() >= kMaxWaiting) {
            qCInfo(lcMonitor) << "photo asked for while" << kMaxWaiting << "wait: not taken";
            return;
        }
        m_waiting.push_back({soundPath, g_nCaptureCommand.load(), m_starts.load()});
    }
    m_wake.notify_one();
}

void PhotoShutter::Run(std::stop_token stop) {
    for (;;) {
        Waiting next;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return !m_waiting.empty(); })) {
                return;
            }
            next = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        // The sound comes first, then the photos, as a camera's shutter does.
        if (!platform::PlaySoundSync(next.soundPath)) {
            qCInfo(lcMonitor) << "photo sound not played:"
                              << QString::fromStdString(next.soundPath);
        }
        // A run started since the request: the command word may hold the same value again (a
        // stop right after that start), and a photo asked now would take that stop away.
        if (next.starts != m_starts.load()) {
            continue;
        }
        int expected = next.command;
        g_nCaptureCommand.compare_exchange_strong(expected, kCapturePhoto);
    }
}
