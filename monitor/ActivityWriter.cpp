#include "monitor/ActivityWriter.h"

#include <vector>

#include "monitor/MonitorLog.h"
#include "recordings/RecordDb.h"

namespace {

// A batch this large is written at once, whatever the interval.
constexpr std::size_t kLargeBatch = 512;
// How often the thread looks at its stop token while nothing comes.
constexpr std::chrono::milliseconds kPoll(200);

}  // namespace

ActivityWriter::ActivityWriter(RecordStore& store, std::string dbPath,
                               ActivityWriterOptions options)
    : m_store(store),
      m_dbPath(std::move(dbPath)),
      m_options(options),
      m_queue(options.queuedSeconds),
      m_thread([this](std::stop_token stop) { Run(stop); }) {}

ActivityWriter::~ActivityWriter() {
    m_thread.request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_dropped.load() > 0) {
        qCWarning(lcRecording) << "activity: dropped" << m_dropped.load()
                               << "seconds the disk could not take in time";
    }
}

void ActivityWriter::Put(const ActivitySecond& second) {
    ActivitySecond copy = second;
    if (!m_queue.TryPush(std::move(copy))) {
        Drop(1, second.videoId);
    }
}

void ActivityWriter::Drop(uint64_t count, int64_t videoId) {
    const uint64_t before = m_dropped.fetch_add(count);
    // Logged at the first loss and then every thousand, so a stuck disk cannot flood the log.
    if (before == 0 || before / 1000 != (before + count) / 1000) {
        qCWarning(lcRecording) << "activity: the database falls behind;" << before + count
                               << "seconds dropped so far, the latest of recording" << videoId;
    }
}

void ActivityWriter::Run(std::stop_token stop) {
    std::vector<ActivitySecond> batch;
    auto batchStarted = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        if (auto second = m_queue.PopFor(stop, kPoll)) {
            if (batch.empty()) {
                batchStarted = std::chrono::steady_clock::now();
            }
            batch.push_back(*second);
        }
        const bool due = std::chrono::steady_clock::now() - batchStarted >= m_options.batchInterval;
        if (!batch.empty() && (due || batch.size() >= kLargeBatch) && !Write(batch)) {
            // Tried again at the next interval; what waits stays within the queue's bound.
            batchStarted = std::chrono::steady_clock::now();
            if (batch.size() > m_options.queuedSeconds) {
                const size_t over = batch.size() - m_options.queuedSeconds;
                Drop(over, batch.front().videoId);
                batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(over));
            }
        }
    }
    // What is still waiting goes in before the writer ends.
    while (auto second = m_queue.TryPop()) {
        batch.push_back(*second);
    }
    if (!batch.empty() && !Write(batch)) {
        Drop(batch.size(), batch.front().videoId);
    }
}

bool ActivityWriter::Write(std::vector<ActivitySecond>& batch) {
    bool ok = false;
    {
        RecordStore::Session session = m_store.Open(m_dbPath);
        session.Renumber(batch);
        ok = session.Db().InsertActivity(batch);
    }
    if (!ok) {
        // Said once while the database refuses, and again when it takes them.
        if (!m_failing) {
            qCWarning(lcRecording) << "activity: cannot enter" << batch.size()
                                   << "seconds in the recordings database; trying again";
        }
        m_failing = true;
        return false;
    }
    if (m_failing) {
        qCInfo(lcRecording) << "activity: the recordings database takes seconds again";
        m_failing = false;
    }
    m_written.fetch_add(batch.size());
    batch.clear();
    return true;
}
