#include "MonitorTestSupport.h"

#include <fstream>

#include <opencv2/imgproc.hpp>

#include <algorithm>

platform::WallTime LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

ScopedFakeClocks::ScopedFakeClocks(platform::WallTime start)
    : m_wallNs(
          std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()) {
    platform::SetWallClockSource([this] {
        return platform::WallTime(std::chrono::duration_cast<platform::WallTime::duration>(
            std::chrono::nanoseconds(m_wallNs.load())));
    });
    platform::SetSteadyClockSource(
        [this] { return platform::SteadyTime(std::chrono::nanoseconds(m_steadyNs.load())); });
}

ScopedFakeClocks::~ScopedFakeClocks() {
    platform::SetWallClockSource(nullptr);
    platform::SetSteadyClockSource(nullptr);
}

void ScopedFakeClocks::Advance(std::chrono::milliseconds step) {
    const int64_t ns = std::chrono::nanoseconds(step).count();
    m_steadyNs += ns;
    m_wallNs += ns;
}

void ScopedFakeClocks::SetWall(platform::WallTime time) {
    m_wallNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

double ScopedFakeClocks::SteadySeconds() const {
    return static_cast<double>(m_steadyNs.load()) / 1e9;
}

ScopedFakeWall::ScopedFakeWall(platform::WallTime time) {
    Set(time);
    platform::SetWallClockSource([this] {
        return platform::WallTime(std::chrono::duration_cast<platform::WallTime::duration>(
            std::chrono::nanoseconds(m_wallNs.load())));
    });
}

ScopedFakeWall::~ScopedFakeWall() {
    platform::SetWallClockSource(nullptr);
}

void ScopedFakeWall::Set(platform::WallTime time) {
    m_wallNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

intptr_t MessageCounter::OnWindowMessage(const platform::WindowMessage& msg) {
    m_messages.push_back(msg);
    return 0;
}

bool MessageCounter::event(QEvent* e) {
    return platform::DispatchWindowMessage(
               e, [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); }) ||
           QObject::event(e);
}

NoticeCounter::NoticeCounter() {
    connect(
        this, &RunNotices::storageNotice, this,
        [this](StorageNotice notice) {
            std::lock_guard lock(m_mutex);
            m_storage.push_back(notice);
        },
        Qt::DirectConnection);
    connect(
        this, &RunNotices::photosSaved, this,
        [this](int count) {
            std::lock_guard lock(m_mutex);
            m_photos.push_back(count);
        },
        Qt::DirectConnection);
}

int NoticeCounter::StorageCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_storage.size());
}

std::optional<StorageNotice> NoticeCounter::LastStorage() const {
    std::lock_guard lock(m_mutex);
    if (m_storage.empty()) {
        return std::nullopt;
    }
    return m_storage.back();
}

int NoticeCounter::PhotoReports() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_photos.size());
}

int NoticeCounter::LastPhotoCount() const {
    std::lock_guard lock(m_mutex);
    return m_photos.empty() ? -1 : m_photos.back();
}

int MessageCounter::Count(unsigned id) const {
    return static_cast<int>(std::count_if(m_messages.begin(), m_messages.end(),
                                          [id](const auto& m) { return m.id == id; }));
}

void WriteBytes(const std::string& path, size_t megabytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, 'v');
    for (size_t i = 0; i < megabytes; ++i) {
        out << block;
    }
}

double Saturation(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return cv::mean(hsv)[1];
}

double Saturation(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.bits()),
                       static_cast<size_t>(rgb.bytesPerLine()));
    return Saturation(view);
}
