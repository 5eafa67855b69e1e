#include "monitor/LiveEvents.h"

#include <algorithm>
#include <chrono>

#include <opencv2/imgproc.hpp>

#include "monitor/MonitorLog.h"
#include "recordings/RecordingDay.h"

namespace {

// The width of an event's picture: enough for a notification, little to copy.
constexpr int kPictureWidth = 320;

}  // namespace

LiveEvents::LiveEvents(Listener listener, EventRule rule)
    : m_rule(rule), m_listener(std::move(listener)) {}

void LiveEvents::SetRule(const EventRule& rule) {
    std::lock_guard lock(m_mutex);
    m_rule = rule;
}

EventRule LiveEvents::Rule() const {
    std::lock_guard lock(m_mutex);
    return m_rule;
}

void LiveEvents::SetWatched(int device, bool watched) {
    if (device < 0 || device >= 64) {
        return;
    }
    const uint64_t bit = uint64_t{1} << device;
    if (watched) {
        m_watched.fetch_or(bit);
    } else {
        m_watched.fetch_and(~bit);
    }
}

bool LiveEvents::Watched(int device) const {
    return device >= 0 && device < 64 && (m_watched.load() & (uint64_t{1} << device)) != 0;
}

void LiveEvents::Tell(LiveEvent event) const {
    if (m_listener) {
        m_listener(std::move(event));
    }
}

CameraEventFeed::CameraEventFeed(ActivitySink* store, LiveEvents* events, int device,
                                 std::string camera)
    : m_store(store), m_events(events), m_device(device), m_camera(std::move(camera)) {}

void CameraEventFeed::StartRecording(int64_t videoId, platform::WallTime start) {
    m_videoId = videoId;
    m_start = start;
}

bool CameraEventFeed::Wants(const FrameChange& change) const {
    return m_events != nullptr && change.changed > m_bestChange && m_events->Watched(m_device);
}

cv::Size CameraEventFeed::PictureSize(cv::Size frame) {
    const double scale = std::min(1.0, double(kPictureWidth) / std::max(1, frame.width));
    return cv::Size(std::max(1, cvRound(frame.width * scale)),
                    std::max(1, cvRound(frame.height * scale)));
}

void CameraEventFeed::Offer(const FrameChange& change, const cv::Mat& frame) {
    if (frame.empty() || !Wants(change)) {
        return;
    }
    m_bestChange = change.changed;
    const cv::Size size = PictureSize(frame.size());
    if (size == frame.size()) {
        frame.copyTo(m_picture);
    } else {
        cv::resize(frame, m_picture, size, 0, 0, cv::INTER_LINEAR);
    }
}

void CameraEventFeed::Put(const ActivitySecond& second) {
    if (m_store != nullptr) {
        m_store->Put(second);
    }
    cv::Mat picture;
    cv::swap(picture, m_picture);
    m_bestChange = -1;
    if (m_events == nullptr || second.videoId != m_videoId) {
        return;
    }
    const EventRule rule = m_events->Rule();
    const ActivityTrack::Second row{static_cast<int>(second.second),
                                    static_cast<float>(second.motion),
                                    static_cast<float>(second.changed.value_or(-1)), second.faces};
    if (!IsActive(row, rule)) {
        return;
    }
    const platform::WallTime at = m_start + std::chrono::seconds(second.second);
    const bool starts = !m_lastActiveEnd || at - *m_lastActiveEnd > std::chrono::duration<double>(
                                                                        kEventJoinSeconds + 1e-3);
    m_lastActiveEnd = at + std::chrono::seconds(1);
    if (!starts) {
        return;
    }
    LiveEvent event;
    event.device = m_device;
    event.camera = m_camera;
    event.videoId = second.videoId;
    event.second = second.second;
    event.at = at;
    event.changed = second.changed.value_or(0);
    event.faces = second.faces;
    event.picture = std::move(picture);
    qCInfo(lcMonitor).nospace() << "camera \"" << m_camera.c_str() << "\": an event begins ("
                                << event.changed << " % of the picture changed)";
    m_events->Tell(std::move(event));
}
