#include "monitor/ActivityMeter.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "recordings/RecordingLimits.h"

namespace {

// Small enough to cost little, large enough that a person far from the camera covers a few
// dozen of its pixels.
constexpr int kMeasuredWidth = ActivityMeter::kMeasuredWidth;
constexpr int kMeasuredHeight = ActivityMeter::kMeasuredHeight;

// The grey picture at 80 x 60, each pixel the mean of every other pixel of two rows of its
// block. Reading the whole frame (as OpenCV's area resize does) costs the camera's thread more
// than the budget, most of it waiting for memory.
void Shrink(const cv::Mat& grey, cv::Mat& small, std::vector<uint8_t>& columnOf) {
    if (grey.cols < 2 * kMeasuredWidth || grey.rows < 2 * kMeasuredHeight) {
        cv::resize(grey, small, cv::Size(kMeasuredWidth, kMeasuredHeight), 0, 0, cv::INTER_AREA);
        return;
    }
    small.create(kMeasuredHeight, kMeasuredWidth, CV_8UC1);
    // The column of each sampled pixel, and how many samples each column takes from a row.
    const int samples = (grey.cols + 1) / 2;
    columnOf.resize(static_cast<size_t>(samples));
    uint32_t perRow[kMeasuredWidth] = {};
    for (int i = 0; i < samples; ++i) {
        const int column = 2 * i * kMeasuredWidth / grey.cols;
        columnOf[static_cast<size_t>(i)] = static_cast<uint8_t>(column);
        ++perRow[column];
    }
    // Two rows of each block at most: the frame is read from memory once, so fewer rows is
    // what makes it cheap.
    const int rowStep = std::max(1, grey.rows / kMeasuredHeight / 2);
    uint32_t sums[kMeasuredWidth];
    for (int oy = 0; oy < kMeasuredHeight; ++oy) {
        std::fill(std::begin(sums), std::end(sums), 0u);
        const int y1 = (oy + 1) * grey.rows / kMeasuredHeight;
        int rows = 0;
        for (int y = oy * grey.rows / kMeasuredHeight; y < y1; y += rowStep, ++rows) {
            const uint8_t* p = grey.ptr<uint8_t>(y);
            for (int i = 0; i < samples; ++i, p += 2) {
                sums[columnOf[static_cast<size_t>(i)]] += *p;
            }
        }
        uint8_t* out = small.ptr<uint8_t>(oy);
        for (int ox = 0; ox < kMeasuredWidth; ++ox) {
            const uint32_t count = perRow[ox] * static_cast<uint32_t>(rows);
            out[ox] = static_cast<uint8_t>(count == 0 ? 0 : (sums[ox] + count / 2) / count);
        }
    }
}

}  // namespace

ActivityMeter::ActivityMeter(int64_t videoId, ActivitySink& sink,
                             std::optional<std::chrono::steady_clock::time_point> start)
    : m_videoId(videoId),
      m_sink(sink),
      m_started(start.has_value()),
      m_first(start.value_or(std::chrono::steady_clock::time_point{})) {}

void ActivityMeter::Restart(int64_t videoId,
                            std::optional<std::chrono::steady_clock::time_point> start) {
    m_videoId = videoId;
    m_started = start.has_value();
    m_finished = false;
    m_first = start.value_or(std::chrono::steady_clock::time_point{});
    m_second = 0;
    m_motionSum = 0;
    m_changedSum = 0;
    m_measured = 0;
    m_faces = 0;
}

void ActivityMeter::Reach(std::chrono::steady_clock::time_point now) {
    if (!m_started) {
        m_started = true;
        m_first = now;
    }
    // Before the start (a clock that went back) counts as the first second; no recording
    // is longer than the longest.
    const int64_t second =
        std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - m_first).count(),
                            0, kMaxRecordingSeconds - 1);
    while (m_second < second) {
        Emit();
        ++m_second;
    }
}

void ActivityMeter::Begin(std::chrono::steady_clock::time_point now) {
    if (!m_started && !m_finished) {
        m_started = true;
        m_first = now;
    }
}

void ActivityMeter::Advance(std::chrono::steady_clock::time_point now) {
    if (m_started && !m_finished) {
        Reach(now);
    }
}

FrameChange ActivityMeter::Add(const cv::Mat& grey, int faces,
                               std::chrono::steady_clock::time_point now) {
    if (m_finished || grey.empty() || grey.type() != CV_8UC1) {
        return {};
    }
    Reach(now);
    Shrink(grey, m_small, m_columnOf);
    const double elapsed =
        m_lastFrame ? std::chrono::duration<double>(now - *m_lastFrame).count() : 0.0;
    m_lastFrame = now;
    const FrameChange change = m_detector.Measure(m_small, elapsed);
    m_motionSum += change.motion;
    m_changedSum += change.changed;
    ++m_measured;
    m_faces = std::max(m_faces, faces);
    return change;
}

// The recording's seconds run up to its end; the one the end falls into is its last.
void ActivityMeter::Finish(std::chrono::steady_clock::time_point end) {
    if (m_started && !m_finished) {
        if (end > m_first) {
            Reach(end - std::chrono::nanoseconds(1));
        }
        Emit();
    }
    m_finished = true;
}

void ActivityMeter::Emit() {
    ActivitySecond second;
    second.videoId = m_videoId;
    second.second = m_second;
    second.motion = m_measured > 0 ? m_motionSum / m_measured : 0.0;
    second.changed = m_measured > 0 ? m_changedSum / m_measured : 0.0;
    second.faces = m_faces;
    m_sink.Put(second);
    m_motionSum = 0;
    m_changedSum = 0;
    m_measured = 0;
    m_faces = 0;
}
