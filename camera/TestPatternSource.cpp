#include "camera/TestPatternSource.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <opencv2/imgproc.hpp>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;

const cv::Vec3b kBars[] = {
    {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
    {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0},
};
constexpr int kBarCount = sizeof(kBars) / sizeof(kBars[0]);

}  // namespace

TestPatternSource::TestPatternSource(cv::Size requested)
    : m_size(requested), m_start(Clock::now()) {
    if (m_size.width < kMinSide || m_size.height < kMinSide || m_size.width > kMaxSide ||
        m_size.height > kMaxSide) {
        m_size = cv::Size(640, 480);
    }
}

void TestPatternSource::Draw(int64_t index, cv::Size size, cv::Mat& frame) {
    frame.create(size, CV_8UC3);
    // One row of bars shifted by the frame number, copied down the picture.
    const int shift = static_cast<int>((index * 4) % size.width);
    cv::Vec3b* row = frame.ptr<cv::Vec3b>(0);
    for (int x = 0; x < size.width; ++x) {
        const int bar = ((x + shift) % size.width) * kBarCount / size.width;
        row[x] = kBars[bar];
    }
    for (int y = 1; y < size.height; ++y) {
        std::copy(row, row + size.width, frame.ptr<cv::Vec3b>(y));
    }
    const int barHeight = std::max(size.height / 16, 2);
    const int barTop = static_cast<int>((index * 3) % (size.height - barHeight));
    cv::rectangle(frame, cv::Rect(0, barTop, size.width, barHeight), cv::Scalar(128, 128, 128),
                  cv::FILLED);
    char counter[32];
    std::snprintf(counter, sizeof(counter), "%08lld", static_cast<long long>(index));
    const double scale = size.width / 640.0;
    cv::putText(frame, counter, cv::Point(size.width / 20, size.height / 4),
                cv::FONT_HERSHEY_SIMPLEX, 1.5 * scale, cv::Scalar(0, 0, 0),
                std::max(1, static_cast<int>(6 * scale)), cv::LINE_AA);
    cv::putText(frame, counter, cv::Point(size.width / 20, size.height / 4),
                cv::FONT_HERSHEY_SIMPLEX, 1.5 * scale, cv::Scalar(255, 255, 255),
                std::max(1, static_cast<int>(2 * scale)), cv::LINE_AA);
}

bool TestPatternSource::Grab(cv::Mat& frame) {
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / kFramesPerSecond));
    // The next picture is due one period after the last; a late caller gets the current one.
    const int64_t current = (Clock::now() - m_start) / period;
    const int64_t next = std::max(current, m_index + 1);
    std::this_thread::sleep_until(m_start + next * period);
    m_index = next;
    Draw(m_index, m_size, frame);
    return true;
}
