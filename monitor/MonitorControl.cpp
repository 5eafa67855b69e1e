#include "monitor/MonitorControl.h"

MonitorControl::MonitorControl(platform::WallTime start, std::string dayFolder) {
    m_segment.start = start;
    m_segment.dayFolder = std::move(dayFolder);
}

SegmentInfo MonitorControl::Segment() const {
    std::lock_guard lock(m_mutex);
    return m_segment;
}

void MonitorControl::Rotate(platform::WallTime start, std::string dayFolder) {
    std::lock_guard lock(m_mutex);
    m_segment.generation += 1;
    m_segment.start = start;
    m_segment.dayFolder = std::move(dayFolder);
    m_upcoming.reset();
    m_generation.store(m_segment.generation);
}

void MonitorControl::Announce(platform::WallTime start, std::string dayFolder) {
    std::lock_guard lock(m_mutex);
    m_upcoming = SegmentInfo{m_segment.generation + 1, start, std::move(dayFolder)};
}

std::optional<SegmentInfo> MonitorControl::Upcoming() const {
    std::lock_guard lock(m_mutex);
    return m_upcoming;
}

void MonitorControl::NoteCameraState(int device, CameraRunState state) {
    std::lock_guard lock(m_mutex);
    m_cameras[device] = state;
}

CameraRunState MonitorControl::CameraState(int device) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_cameras.find(device);
    return it == m_cameras.end() ? CameraRunState::kWaiting : it->second;
}

void MonitorControl::NoteRecorded(int device, uint64_t frames) {
    std::lock_guard lock(m_mutex);
    m_recorded[device] = frames;
}

uint64_t MonitorControl::Recorded(int device) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_recorded.find(device);
    return it == m_recorded.end() ? 0 : it->second;
}
