#include "monitor/ActivityMeter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Small enough to cost little, large enough that a person crossing the picture shows.
const cv::Size kMeasuredSize(80, 60);

}  // namespace

ActivityMeter::ActivityMeter(int64_t videoId, ActivitySink& sink)
    : m_videoId(videoId), m_sink(sink) {}

void ActivityMeter::Add(const cv::Mat& cleanBgrFrame, int faces,
                        std::chrono::steady_clock::time_point now) {
    if (m_finished || cleanBgrFrame.empty() || cleanBgrFrame.depth() != CV_8U) {
        return;
    }
    if (!m_started) {
        m_started = true;
        m_first = now;
    }
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(now - m_first).count();
    if (second > m_second) {
        Emit();
        m_second = second;
    }
    // Shrinking first keeps the grey conversion and the blur on 4,800 pixels.
    cv::resize(cleanBgrFrame, m_small, kMeasuredSize, 0, 0, cv::INTER_AREA);
    switch (m_small.channels()) {
        case 3:
            cv::cvtColor(m_small, m_grey, cv::COLOR_BGR2GRAY);
            break;
        case 4:
            cv::cvtColor(m_small, m_grey, cv::COLOR_BGRA2GRAY);
            break;
        default:
            m_grey = m_small;
            break;
    }
    cv::GaussianBlur(m_grey, m_current, cv::Size(3, 3), 0);
    if (!m_previous.empty()) {
        cv::absdiff(m_current, m_previous, m_difference);
        m_motionSum += cv::mean(m_difference)[0];
        ++m_differences;
    }
    cv::swap(m_current, m_previous);
    m_faces = std::max(m_faces, faces);
}

// The second under way ends with the recording, whenever that is.
void ActivityMeter::Finish(std::chrono::steady_clock::time_point) {
    if (m_started && !m_finished) {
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
