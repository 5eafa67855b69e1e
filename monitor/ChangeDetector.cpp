#include "monitor/ChangeDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A pixel changed when it differs from the still scene by this many times the noise...
constexpr double kNoiseMultiple = 4.0;
// ...and by at least this many grey levels: a camera without visible noise (a test pattern, a
// still file) would otherwise count every rounding.
constexpr double kLeastChange = 5.0;
// The still scene follows a pixel that did not change within about this time (clouds, dusk).
// A changed pixel is left as it was, so what passes leaves no trail behind it...
constexpr double kFollowStill = 2.0;
// ...until it has stayed changed this long: something that stopped in the picture (a parked
// car, a chair moved) becomes part of it instead of counting for ever.
constexpr double kSettlesAfter = 15.0;
// The noise level settles over this time, learned only while this little of the picture changes.
constexpr double kNoiseSettles = 20.0;
constexpr double kStillShare = 2.0;
// Frames over which the noise is first learned at full weight.
constexpr int kFirstFrames = 16;
// More than this share changed for this long is a new scene (the camera moved, or the light
// changed unevenly): it becomes the still scene.
constexpr double kWholeScene = 50.0;
constexpr double kNewSceneAfter = 5.0;
// Grey levels near the ends tell nothing of a brightness change: they are clipped.
constexpr float kDark = 4.0f;
constexpr float kBright = 251.0f;
// Standard deviation of a normal distribution from its median absolute deviation.
constexpr double kMadToSigma = 1.4826;

// The median of values from 0 to 255, to a quarter of a grey level; a count per quarter is
// cheaper than sorting.
double Median(const std::vector<float>& values) {
    if (values.empty()) {
        return 0;
    }
    constexpr int kBins = 1024;
    uint32_t counts[kBins] = {};
    for (const float v : values) {
        ++counts[std::clamp(static_cast<int>(v * 4.0f), 0, kBins - 1)];
    }
    const size_t half = values.size() / 2;
    size_t seen = 0;
    for (int bin = 0; bin < kBins; ++bin) {
        seen += counts[bin];
        if (seen > half) {
            return (bin + 0.5) / 4.0;
        }
    }
    return 255.0;
}

// A 3 x 3 blur ([1 2 1] each way) of a small picture, edges repeated. OpenCV's own hands so
// small a picture to its thread pool, which costs more than the blur.
void Blur(const cv::Mat& in, cv::Mat& out) {
    out.create(in.size(), CV_8UC1);
    const int w = in.cols;
    std::vector<uint16_t> rows(static_cast<size_t>(3 * w));
    const auto horizontal = [&](int y, uint16_t* to) {
        const uint8_t* p = in.ptr<uint8_t>(std::clamp(y, 0, in.rows - 1));
        for (int x = 0; x < w; ++x) {
            to[x] =
                static_cast<uint16_t>(p[std::max(x - 1, 0)] + 2 * p[x] + p[std::min(x + 1, w - 1)]);
        }
    };
    for (int y = 0; y < in.rows; ++y) {
        horizontal(y - 1, rows.data());
        horizontal(y, rows.data() + w);
        horizontal(y + 1, rows.data() + 2 * w);
        uint8_t* o = out.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            o[x] = static_cast<uint8_t>((rows[x] + 2 * rows[w + x] + rows[2 * w + x] + 8) / 16);
        }
    }
}

double Weight(double elapsed, double settles) {
    return 1.0 - std::exp(-elapsed / settles);
}

// Least squares of y = gain * x + offset over the pixels `use` admits; none changes nothing.
template <typename Use>
bool FitLine(const cv::Mat& x, const cv::Mat& y, Use use, double& gain, double& offset) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int row = 0; row < x.rows; ++row) {
        const float* px = x.ptr<float>(row);
        const uint8_t* py = y.ptr<uint8_t>(row);
        for (int col = 0; col < x.cols; ++col) {
            const float xv = px[col];
            const float yv = py[col];
            if (!use(row, col, xv, yv)) {
                continue;
            }
            n += 1;
            sx += xv;
            sy += yv;
            sxx += double(xv) * xv;
            sxy += double(xv) * yv;
        }
    }
    // Too few pixels to tell: a picture nearly all dark or bright, or nearly all changed.
    if (n < 0.05 * x.total() || n < 16) {
        return false;
    }
    const double mx = sx / n;
    const double my = sy / n;
    const double varX = sxx / n - mx * mx;
    // A flat scene only tells a shift of its level.
    gain = varX < 25.0 ? 1.0 : std::clamp((sxy / n - mx * my) / varX, 0.25, 4.0);
    offset = my - gain * mx;
    return true;
}

}  // namespace

double ChangeDetector::Threshold() const {
    return std::max(kNoiseMultiple * m_noise, kLeastChange);
}

void ChangeDetector::Start(const cv::Mat& small) {
    small.convertTo(m_background, CV_32F);
    m_changed = cv::Mat::zeros(small.size(), CV_8UC1);
    m_changedFor = cv::Mat::zeros(small.size(), CV_32F);
    m_residual.create(small.size(), CV_32F);
    m_deviations.reserve(small.total());
    m_previous.release();
    m_noise = 0;
    m_frames = 0;
    m_wholeSceneFor = 0;
}

double ChangeDetector::Motion(const cv::Mat& small) {
    // As the recordings always measured it: the mean change from the previous frame, blurred a
    // little against the noise.
    Blur(small, m_blurred);
    double motion = 0;
    if (!m_previous.empty()) {
        uint64_t sum = 0;
        for (int row = 0; row < small.rows; ++row) {
            const uint8_t* a = m_blurred.ptr<uint8_t>(row);
            const uint8_t* b = m_previous.ptr<uint8_t>(row);
            for (int col = 0; col < small.cols; ++col) {
                sum += static_cast<uint64_t>(std::abs(int(a[col]) - int(b[col])));
            }
        }
        motion = static_cast<double>(sum) / static_cast<double>(small.total());
    }
    cv::swap(m_blurred, m_previous);
    return motion;
}

ChangeDetector::Brightness ChangeDetector::FitBrightness(const cv::Mat& small) {
    Brightness b;
    const auto unclipped = [](int, int, float x, float y) {
        return x > kDark && x < kBright && y > kDark && y < kBright;
    };
    if (!FitLine(m_background, small, unclipped, b.gain, b.offset)) {
        return {};
    }
    // Again without what moved: the pixels far from the first fit.
    std::vector<float>& deviations = m_deviations;
    deviations.clear();
    for (int row = 0; row < small.rows; ++row) {
        const float* x = m_background.ptr<float>(row);
        const uint8_t* y = small.ptr<uint8_t>(row);
        for (int col = 0; col < small.cols; ++col) {
            deviations.push_back(std::abs(y[col] - float(b.gain * x[col] + b.offset)));
        }
    }
    const double band = std::max(3.0 * kMadToSigma * Median(deviations), 3.0);
    const Brightness first = b;
    const auto near = [&](int, int, float x, float y) {
        return unclipped(0, 0, x, y) && std::abs(y - (first.gain * x + first.offset)) <= band;
    };
    if (!FitLine(m_background, small, near, b.gain, b.offset)) {
        return first;
    }
    return b;
}

FrameChange ChangeDetector::Measure(const cv::Mat& small, double elapsed) {
    FrameChange result;
    if (small.empty() || small.type() != CV_8UC1) {
        return result;
    }
    if (m_background.size() != small.size()) {
        Start(small);
    }
    result.motion = Motion(small);
    elapsed = std::isfinite(elapsed) ? std::clamp(elapsed, 0.0, 1.0) : 0.0;
    if (m_frames++ == 0) {
        small.convertTo(m_background, CV_32F);
        return result;
    }

    const Brightness brightness = FitBrightness(small);
    std::vector<float>& deviations = m_deviations;
    deviations.clear();
    for (int row = 0; row < small.rows; ++row) {
        const float* bg = m_background.ptr<float>(row);
        const uint8_t* now = small.ptr<uint8_t>(row);
        float* residual = m_residual.ptr<float>(row);
        for (int col = 0; col < small.cols; ++col) {
            // The scene as the new brightness shows it; clipped as the camera clips.
            const float expected =
                std::clamp(float(brightness.gain * bg[col] + brightness.offset), 0.0f, 255.0f);
            residual[col] = now[col] - expected;
            deviations.push_back(std::abs(residual[col]));
        }
    }
    const double frameNoise = kMadToSigma * Median(deviations);
    const bool learning = m_frames <= kFirstFrames;
    if (learning) {
        // Until the camera's noise is known, each frame's own measure of it counts at once.
        LearnNoise(frameNoise, 0.0, elapsed);
    }

    const float threshold = static_cast<float>(Threshold());
    for (int row = 0; row < small.rows; ++row) {
        const float* residual = m_residual.ptr<float>(row);
        uint8_t* changed = m_changed.ptr<uint8_t>(row);
        for (int col = 0; col < small.cols; ++col) {
            changed[col] = std::abs(residual[col]) > threshold ? 1 : 0;
        }
    }
    // A changed pixel counts when a neighbour changed too: a lone one is noise.
    int counted = 0;
    for (int row = 0; row < small.rows; ++row) {
        const uint8_t* here = m_changed.ptr<uint8_t>(row);
        const uint8_t* above = row > 0 ? m_changed.ptr<uint8_t>(row - 1) : nullptr;
        const uint8_t* below = row + 1 < small.rows ? m_changed.ptr<uint8_t>(row + 1) : nullptr;
        for (int col = 0; col < small.cols; ++col) {
            if (here[col] == 0) {
                continue;
            }
            const int from = std::max(col - 1, 0);
            const int to = std::min(col + 1, small.cols - 1);
            bool neighbour = false;
            for (int c = from; c <= to && !neighbour; ++c) {
                neighbour = (c != col && here[c] != 0) || (above != nullptr && above[c] != 0) ||
                            (below != nullptr && below[c] != 0);
            }
            counted += neighbour ? 1 : 0;
        }
    }
    result.changed = 100.0 * counted / static_cast<double>(small.total());
    if (!learning) {
        LearnNoise(frameNoise, result.changed, elapsed);
    }
    Follow(small, brightness, elapsed, result.changed);
    return result;
}

void ChangeDetector::LearnNoise(double frameNoise, double share, double elapsed) {
    if (m_frames <= kFirstFrames) {
        // The first frames set it: a running mean.
        m_noise += (frameNoise - m_noise) / std::max(1, m_frames - 1);
        return;
    }
    if (share < kStillShare) {
        m_noise += Weight(elapsed, kNoiseSettles) * (frameNoise - m_noise);
    }
}

void ChangeDetector::Follow(const cv::Mat& small, const Brightness& brightness, double elapsed,
                            double share) {
    m_wholeSceneFor = share > kWholeScene ? m_wholeSceneFor + elapsed : 0.0;
    if (m_wholeSceneFor >= kNewSceneAfter) {
        small.convertTo(m_background, CV_32F);
        m_changedFor.setTo(0);
        m_wholeSceneFor = 0;
        return;
    }
    const float still = static_cast<float>(Weight(elapsed, kFollowStill));
    const float step = static_cast<float>(elapsed);
    for (int row = 0; row < small.rows; ++row) {
        float* bg = m_background.ptr<float>(row);
        float* changedFor = m_changedFor.ptr<float>(row);
        const uint8_t* now = small.ptr<uint8_t>(row);
        const uint8_t* changed = m_changed.ptr<uint8_t>(row);
        for (int col = 0; col < small.cols; ++col) {
            // The brightness step is taken into the scene at once: it counts in no later frame.
            const float rebased =
                std::clamp(float(brightness.gain * bg[col] + brightness.offset), 0.0f, 255.0f);
            changedFor[col] = changed[col] != 0 ? changedFor[col] + step : 0.0f;
            const bool follows = changed[col] == 0 || changedFor[col] >= kSettlesAfter;
            bg[col] = rebased + (follows ? still * (now[col] - rebased) : 0.0f);
        }
    }
}
