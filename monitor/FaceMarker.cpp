#include "monitor/FaceMarker.h"

#include "monitor/MonitorLog.h"
#include "platform/WorkerThread.h"
#include "shell/Settings.h"

FaceSearchWorker::FaceSearchWorker(std::unique_ptr<FaceCascade> cascade)
    : m_cascade(std::move(cascade)), m_thread([this](std::stop_token stop) { Run(stop); }) {}

FaceSearchWorker::~FaceSearchWorker() {
    m_thread.request_stop();
    m_offered.notify_all();
}

void FaceSearchWorker::Offer(int camera, const GreyPlane& grey) {
    {
        std::lock_guard lock(m_mutex);
        Slot& slot = m_slots[camera];
        grey.levels.copyTo(slot.waiting);
        slot.videoRange = grey.videoRange;
        slot.fresh = true;
    }
    m_offered.notify_one();
}

std::vector<FaceCircle> FaceSearchWorker::Circles(int camera) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(camera);
    return it == m_slots.end() ? std::vector<FaceCircle>{} : it->second.circles;
}

void FaceSearchWorker::Forget(int camera) {
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(camera);
    if (it != m_slots.end()) {
        Slot& slot = it->second;
        ++slot.generation;
        slot.fresh = false;
        slot.circles.clear();
    }
}

void FaceSearchWorker::Run(std::stop_token stop) {
    // Marking may lag behind the picture; the live picture and the recordings may not.
    platform::LowerCurrentThreadPriority();
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        const auto ready = [this] {
            for (const auto& [camera, slot] : m_slots) {
                if (slot.fresh) {
                    return true;
                }
            }
            return false;
        };
        if (!m_offered.wait(lock, stop, ready)) {
            break;
        }
        // The camera searched longest ago goes first, so every camera gets its turn.
        auto next = m_slots.end();
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
            if (it->second.fresh &&
                (next == m_slots.end() || it->second.served < next->second.served)) {
                next = it;
            }
        }
        const int camera = next->first;
        Slot& slot = next->second;
        // The two buffers change places, so neither is allocated again.
        std::swap(m_searching, slot.waiting);
        m_searchingVideoRange = slot.videoRange;
        slot.fresh = false;
        slot.served = ++m_searches;
        const uint64_t generation = slot.generation;
        lock.unlock();
        std::vector<FaceCircle> circles =
            FindFaces(GreyPlane{m_searching, m_searchingVideoRange}, *m_cascade);
        lock.lock();
        Slot& done = m_slots[camera];
        if (done.generation == generation) {
            done.circles = std::move(circles);
        }
    }
    qCInfo(lcMonitor) << "face search ended after" << m_searches << "frames";
}

FaceMarking::FaceMarking(const std::string& cascadePath, FaceMarkingMode mode) : m_mode(mode) {
    auto cascade = std::make_unique<FaceCascade>();
    if (cascadePath.empty() || !cascade->Load(cascadePath)) {
        qCWarning(lcMonitor) << "no face cascade at" << cascadePath.c_str()
                             << "- faces are not marked";
        return;
    }
    if (m_mode == FaceMarkingMode::kInEveryPass) {
        m_cascade = std::move(cascade);
    } else {
        m_worker = std::make_unique<FaceSearchWorker>(std::move(cascade));
    }
}

FaceMarking::~FaceMarking() = default;

std::vector<FaceCircle> FaceMarking::Circles(int camera, const GreyPlane& grey) {
    if (g_settings.m_nFaceDetect.load() != 1) {
        if (m_worker) {
            m_worker->Forget(camera);
        }
        std::lock_guard lock(m_passMutex);
        m_inPassCounts.erase(camera);
        return {};
    }
    if (m_cascade) {
        // Every camera's thread marks its own frames; the one cascade serves them in turn.
        std::lock_guard lock(m_passMutex);
        std::vector<FaceCircle> circles = FindFaces(grey, *m_cascade);
        m_inPassCounts[camera] = static_cast<int>(circles.size());
        return circles;
    }
    if (m_worker) {
        // Searched before the circles go in, so the detector never sees its own marks.
        m_worker->Offer(camera, grey);
        return m_worker->Circles(camera);
    }
    return {};
}

void FaceMarking::Mark(int camera, cv::Mat& frame) {
    if (frame.type() != CV_8UC3) {
        return;
    }
    DrawFaceCircles(frame, Circles(camera, GreyPlane{GreyOf(frame), false}));
}

bool FaceMarking::Searching() const {
    return g_settings.m_nFaceDetect.load() == 1;
}

int FaceMarking::FaceCount(int camera) const {
    if (g_settings.m_nFaceDetect.load() != 1) {
        return 0;
    }
    if (m_worker) {
        return static_cast<int>(m_worker->Circles(camera).size());
    }
    std::lock_guard lock(m_passMutex);
    const auto it = m_inPassCounts.find(camera);
    return it == m_inPassCounts.end() ? 0 : it->second;
}
