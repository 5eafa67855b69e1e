#include "monitor/PhotoWriter.h"

#include <atomic>
#include <map>
#include <mutex>
#include <stop_token>

#include "monitor/BoundedQueue.h"
#include "monitor/MonitorLog.h"
#include "monitor/Photo.h"
#include "monitor/RunNotices.h"

namespace {

constexpr auto kFinishWait = std::chrono::seconds(2);

// A photo to write, or (without a picture) the report of a request.
struct PhotoJob {
    std::string path;
    cv::Mat picture;
    uint64_t request = 0;
};

}  // namespace

struct PhotoWriter::Shared {
    Shared(RunNotices* notices, std::size_t capacity) : notices(notices), queue(capacity) {}

    RunNotices* const notices;
    BoundedQueue<PhotoJob> queue;
    std::stop_source stop;
    std::atomic<int> saved{0};
    std::map<uint64_t, int> savedPerRequest;  // the thread's own

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;    // guarded by doneMutex
    bool mayTell = true;  // guarded by doneMutex: false once the owner stopped waiting

    void Process(PhotoJob& job) {
        if (!job.picture.empty()) {
            if (!SavePhoto(job.path, job.picture).empty()) {
                ++saved;
                ++savedPerRequest[job.request];
            }
            return;
        }
        const int count = savedPerRequest[job.request];
        savedPerRequest.erase(job.request);
        std::lock_guard lock(doneMutex);
        if (mayTell && notices != nullptr) {
            emit notices->photosSaved(count);
        }
    }

    void Run() {
        const std::stop_token token = stop.get_token();
        while (!token.stop_requested()) {
            if (auto job = queue.PopFor(token, std::chrono::milliseconds(500))) {
                Process(*job);
            }
        }
        while (auto job = queue.TryPop()) {
            Process(*job);
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    }
};

PhotoWriter::PhotoWriter(RunNotices* notices, std::size_t capacity)
    : m_shared(std::make_shared<Shared>(notices, capacity)),
      m_thread([shared = m_shared] { shared->Run(); }) {}

PhotoWriter::~PhotoWriter() {
    m_shared->stop.request_stop();
    std::unique_lock lock(m_shared->doneMutex);
    if (m_shared->doneChanged.wait_for(lock, kFinishWait, [&] { return m_shared->done; })) {
        lock.unlock();
        m_thread.join();
        return;
    }
    m_shared->mayTell = false;
    lock.unlock();
    qCWarning(lcMonitor) << "photos are still being written; left to finish in the background";
    m_thread.detach();
}

bool PhotoWriter::Queue(const std::string& path, const cv::Mat& picture, uint64_t request) {
    return Queue(path, picture.clone(), request);
}

bool PhotoWriter::Queue(const std::string& path, cv::Mat&& picture, uint64_t request) {
    if (m_shared->queue.TryPush(PhotoJob{path, std::move(picture), request})) {
        return true;
    }
    qCWarning(lcMonitor) << "photo" << path.c_str() << "dropped: the disk is too slow";
    return false;
}

void PhotoWriter::Report(uint64_t request) {
    // A report must not be lost to a full queue: it waits its turn briefly.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (m_shared->queue.TryPush(PhotoJob{{}, {}, request})) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int PhotoWriter::Saved() const {
    return m_shared->saved.load();
}
