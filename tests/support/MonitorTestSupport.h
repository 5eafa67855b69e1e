#pragma once

#include <QImage>
#include <QObject>

#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "monitor/RunNotices.h"
#include "platform/Clock.h"
#include "platform/WindowMessage.h"

// How far from grey a picture is: 0 for a greyed one, large for a strongly coloured one.
double Saturation(const cv::Mat& bgr);
double Saturation(const QImage& image);

// A file of that many megabytes.
void WriteBytes(const std::string& path, size_t megabytes);

// A local wall-clock time.
platform::WallTime LocalTime(int year, int month, int day, int hour, int minute, int second);

// The wall clock and the steady clock replaced by clocks the test moves; both restored when the
// object goes. The steady clock starts anywhere; the wall clock at `start`.
class ScopedFakeClocks {
  public:
    explicit ScopedFakeClocks(platform::WallTime start);
    ~ScopedFakeClocks();
    ScopedFakeClocks(const ScopedFakeClocks&) = delete;
    ScopedFakeClocks& operator=(const ScopedFakeClocks&) = delete;

    // Moves both clocks on.
    void Advance(std::chrono::milliseconds step);
    void SetWall(platform::WallTime time);
    double SteadySeconds() const;

  private:
    std::atomic<int64_t> m_steadyNs{5'000'000'000};
    std::atomic<int64_t> m_wallNs;
};

// Only the wall clock replaced, standing still where the test sets it.
class ScopedFakeWall {
  public:
    explicit ScopedFakeWall(platform::WallTime time);
    ~ScopedFakeWall();
    ScopedFakeWall(const ScopedFakeWall&) = delete;
    ScopedFakeWall& operator=(const ScopedFakeWall&) = delete;
    void Set(platform::WallTime time);

  private:
    std::atomic<int64_t> m_wallNs;
};

// A window that takes numbered messages and counts them.
class MessageCounter : public QObject {
  public:
    intptr_t OnWindowMessage(const platform::WindowMessage& msg);
    bool event(QEvent* e) override;
    int Count(unsigned id) const;
    // The latest message; none before the first.
    platform::WindowMessage Last() const {
        return m_messages.empty() ? platform::WindowMessage{} : m_messages.back();
    }

  private:
    std::vector<platform::WindowMessage> m_messages;
};

// Where an engine without a window tells of storage and photos: counts what it is told, on the
// thread that tells it, so nothing waits for an event loop.
class NoticeCounter : public RunNotices {
  public:
    NoticeCounter();
    int StorageCount() const;
    // The latest storage notice; none before the first.
    std::optional<StorageNotice> LastStorage() const;
    // Photo requests reported, and the count of the latest.
    int PhotoReports() const;
    int LastPhotoCount() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<StorageNotice> m_storage;  // guarded by m_mutex
    std::vector<int> m_photos;             // guarded by m_mutex
};
