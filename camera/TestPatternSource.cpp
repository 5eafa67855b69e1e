/*
 * Draws a moving test picture from nothing but a frame number and a size, writing straight into
 * 4:2:0 planes. Grab turns elapsed time into that number, sleeps until the picture is due and has
 * Draw paint it in layers: colour bars, a sweeping grey band, then the counter on top. A Painter
 * kept between calls holds the converted colours and scratch buffers, so a running source converts
 * its three fixed colours just once.
 */
#include "camera/TestPatternSource.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "camera/PictureScaler.h"
#include "camera/PlaneMark.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;

const cv::Vec3b kBars[] = {
    {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
    {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0},
};
constexpr int kBarCount = sizeof(kBars) / sizeof(kBars[0]);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

}  // namespace

TestPatternSource::TestPatternSource(cv::Size requested)
    : m_size(requested), m_start(Clock::now()) {
    // One side out of range replaces the whole size, with no clamping: 8000x600 becomes 640x480.
    if (m_size.width < kMinSide || m_size.height < kMinSide || m_size.width > kMaxSide ||
        m_size.height > kMaxSide) {
        m_size = cv::Size(640, 480);
    }
}

namespace {

// Text of one colour, antialiased, as a coverage patch laid into the planes.
void DrawText(YuvFrame& frame, const std::string& text, cv::Point origin, double scale,
              int thickness, const cv::Scalar& yuv) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, scale, thickness, &baseline);
    // The margin grows with the stroke, so thick or antialiased edges are not cut off at the patch
    // border.
    const int pad = thickness + 2;
    const cv::Point topLeft(origin.x - pad, origin.y - size.height - pad);
    cv::Mat cover(size.height + baseline + 2 * pad, size.width + 2 * pad, CV_8UC1, cv::Scalar(0));
    cv::putText(cover, text, origin - topLeft, kFont, scale, cv::Scalar(255), thickness,
                cv::LINE_AA);
    BlendMark(PrepareYuvMark(topLeft, cover, yuv, ChromaLayout::k420, false), frame);
}

}  // namespace

// Starts with an empty Painter, so the fixed colours are converted again on each call.
void TestPatternSource::Draw(int64_t index, cv::Size size, YuvFrame& frame) {
    Painter painter;
    Draw(index, size, frame, painter);
}

void TestPatternSource::Draw(int64_t index, cv::Size size, YuvFrame& frame, Painter& painter) {
    if (!frame.Allocate(size, ChromaLayout::k420, false)) {
        return;
    }
    // The flag is set only after a successful conversion, so a failed one is tried again at the
    // next picture.
    if (!painter.coloursFound) {
        // Grey, black and white side by side, two pixels each.
        cv::Mat swatches(2, 6, CV_8UC3);
        swatches.colRange(0, 2).setTo(cv::Scalar::all(128));
        swatches.colRange(2, 4).setTo(cv::Scalar::all(0));
        swatches.colRange(4, 6).setTo(cv::Scalar::all(255));
        YuvFrame planes;
        if (!painter.colours.ToPlanes(swatches, planes)) {
            return;
        }
        // Chroma has half the columns, so the two-pixel swatches at x = 0, 2 and 4 read chroma
        // columns 0, 1 and 2, unmixed with a neighbour.
        auto valueAt = [&](int x) {
            return cv::Scalar(planes.Y().at<uint8_t>(0, x), planes.U().at<uint8_t>(0, x / 2),
                              planes.V().at<uint8_t>(0, x / 2));
        };
        painter.grey = valueAt(0);
        painter.black = valueAt(2);
        painter.white = valueAt(4);
        painter.coloursFound = true;
    }
    // One row of bars shifted by the frame number, converted and copied down the picture.
    const int shift = static_cast<int>((index * 4) % size.width);
    // Two equal rows, because one 4:2:0 chroma row covers two picture rows.
    painter.strip.create(2, size.width, CV_8UC3);
    cv::Vec3b* bars = painter.strip.ptr<cv::Vec3b>(0);
    for (int x = 0; x < size.width; ++x) {
        // Multiplies before dividing, or the integer result would always be 0. At width 640 a bar
        // is 80 pixels wide; index 20 gives shift 80, so x = 0 shows the second bar and the
        // pattern moves left.
        bars[x] = kBars[((x + shift) % size.width) * kBarCount / size.width];
    }
    painter.strip.row(0).copyTo(painter.strip.row(1));
    if (!painter.bars.ToPlanes(painter.strip, painter.stripPlanes)) {
        return;
    }
    const cv::Mat planes[] = {frame.Y(), frame.U(), frame.V()};
    const cv::Mat rows[] = {painter.stripPlanes.Y().row(0), painter.stripPlanes.U().row(0),
                            painter.stripPlanes.V().row(0)};
    for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < planes[p].rows; ++r) {
            rows[p].copyTo(planes[p].row(r));
        }
    }
    const int barHeight = std::max(size.height / 16, 2);
    // The remainder keeps the whole band inside the picture: at height 480 it is 30 rows high and
    // its top runs from 0 to 449.
    const int barTop = static_cast<int>((index * 3) % (size.height - barHeight));
    BlendMark(PrepareYuvMark({0, barTop}, cv::Mat(barHeight, size.width, CV_8UC1, cv::Scalar(255)),
                             painter.grey, ChromaLayout::k420, false),
              frame);
    char counter[32];
    std::snprintf(counter, sizeof(counter), "%08lld", static_cast<long long>(index));
    const double scale = size.width / 640.0;
    const cv::Point origin(size.width / 20, size.height / 4);
    // Wide black strokes first, thin white ones over them, so the digits stay readable on any bar.
    DrawText(frame, counter, origin, 1.5 * scale, std::max(1, static_cast<int>(6 * scale)),
             painter.black);
    DrawText(frame, counter, origin, 1.5 * scale, std::max(1, static_cast<int>(2 * scale)),
             painter.white);
}

void TestPatternSource::Draw(int64_t index, cv::Size size, cv::Mat& bgr) {
    YuvFrame frame;
    Draw(index, size, frame);
    PictureScaler().ToBgr(frame, bgr);
}

bool TestPatternSource::Grab(YuvFrame& frame) {
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / kFramesPerSecond));
    // The next picture is due one period after the last; a late caller gets the current one.
    const int64_t current = (Clock::now() - m_start) / period;
    // Numbers never repeat, but may skip: after picture 5, a caller arriving in period 9 gets 9
    // without waiting, while one still in period 5 sleeps until 6 is due.
    const int64_t next = std::max(current, m_index + 1);
    std::this_thread::sleep_until(m_start + next * period);
    m_index = next;
    Draw(m_index, m_size, frame, m_painter);
    return true;
}
