#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// Maps wall-clock times to frame slots of a constant frame rate: slot k covers
// [start + k / fps, start + (k + 1) / fps). The start is the time of the first picture.
class FrameSlots {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit FrameSlots(int fps) : m_fps(fps) {}

    bool Started() const { return m_start.has_value(); }
    void Start(TimePoint t) { m_start = t; }

    // The slot `t` falls in; times before the start (a clock that went back) count as slot 0.
    int64_t SlotAt(TimePoint t) const {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(t - *m_start);
        if (elapsed.count() <= 0) {
            return 0;
        }
        return elapsed.count() * m_fps / 1'000'000'000;
    }

  private:
    int m_fps;
    std::optional<TimePoint> m_start;
};
