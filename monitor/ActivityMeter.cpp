#include "monitor/ActivityMeter.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "monitor/RecordingLimits.h"

namespace {

// Small enough to cost little, large enough that a person crossing the picture shows.
constexpr int kMeasuredWidth = 80;
constexpr int kMeasuredHeight = 60;

// The grey picture at 80 x 60, each pixel the mean of every other pixel of two rows of its
// block. Reading the whole frame (as OpenCV's area resize does) costs the camera's thread more
// than the budget, most of it waiting for memory; the blur after this takes care of the noise
// the sampling leaves.
void ShrinkToGrey(const cv::Mat& frame, cv::Mat& grey, std::vector<uint8_t>& columnOf) {
    const int channels = frame.channels();
    if (frame.cols < 2 * kMeasuredWidth || frame.rows < 2 * kMeasuredHeight ||
        (channels != 1 && channels != 3 && channels != 4)) {
        cv::Mat small;
        cv::resize(frame, small, cv::Size(kMeasuredWidth, kMeasuredHeight), 0, 0, cv::INTER_AREA);
        if (channels == 3) {
            cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
        } else if (channels == 4) {
            cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
        } else {
            grey = small;
        }
        return;
    }
    grey.create(kMeasuredHeight, kMeasuredWidth, CV_8UC1);
    // Luma weights out of 256 (BT.601), as OpenCV's grey conversion.
    const uint32_t wb = channels == 1 ? 256 : 29;
    const uint32_t wg = channels == 1 ? 0 : 150;
    const uint32_t wr = channels == 1 ? 0 : 77;
    const int gOffset = channels == 1 ? 0 : 1;
    const int rOffset = channels == 1 ? 0 : 2;
    // The column of each sampled pixel, and how many samples each column takes from a row.
    const int samples = (frame.cols + 1) / 2;
    columnOf.resize(static_cast<size_t>(samples));
    uint32_t perRow[kMeasuredWidth] = {};
    for (int i = 0; i < samples; ++i) {
        const int column = 2 * i * kMeasuredWidth / frame.cols;
        columnOf[static_cast<size_t>(i)] = static_cast<uint8_t>(column);
        ++perRow[column];
    }
    const size_t step = static_cast<size_t>(2 * channels);
    // Two rows of each block at most: the frame is read from memory once, so fewer rows is
    // what makes it cheap.
    const int rowStep = std::max(1, frame.rows / kMeasuredHeight / 2);
    uint32_t sums[kMeasuredWidth];
    for (int oy = 0; oy < kMeasuredHeight; ++oy) {
        std::fill(std::begin(sums), std::end(sums), 0u);
        const int y1 = (oy + 1) * frame.rows / kMeasuredHeight;
        int rows = 0;
        for (int y = oy * frame.rows / kMeasuredHeight; y < y1; y += rowStep, ++rows) {
            const uint8_t* p = frame.ptr<uint8_t>(y);
            for (int i = 0; i < samples; ++i, p += step) {
                sums[columnOf[static_cast<size_t>(i)]] +=
                    wb * p[0] + wg * p[gOffset] + wr * p[rOffset];
            }
        }
        uint8_t* out = grey.ptr<uint8_t>(oy);
        for (int ox = 0; ox < kMeasuredWidth; ++ox) {
            const uint32_t count = perRow[ox] * static_cast<uint32_t>(rows);
            out[ox] = static_cast<uint8_t>(count == 0 ? 0 : sums[ox] / (count * 256));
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

void ActivityMeter::Add(const cv::Mat& cleanBgrFrame, int faces,
                        std::chrono::steady_clock::time_point now) {
    if (m_finished || cleanBgrFrame.empty() || cleanBgrFrame.depth() != CV_8U) {
        return;
    }
    Reach(now);
    ShrinkToGrey(cleanBgrFrame, m_grey, m_columnOf);
    cv::GaussianBlur(m_grey, m_current, cv::Size(3, 3), 0);
    if (!m_previous.empty()) {
        cv::absdiff(m_current, m_previous, m_difference);
        m_motionSum += cv::mean(m_difference)[0];
        ++m_differences;
    }
    cv::swap(m_current, m_previous);
    m_faces = std::max(m_faces, faces);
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
    const double motion = m_differences > 0 ? m_motionSum / m_differences : 0.0;
    m_sink.Put({m_videoId, m_second, motion, m_faces});
    m_motionSum = 0;
    m_differences = 0;
    m_faces = 0;
}
