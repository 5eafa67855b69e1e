#include "monitor/HalfGrey.h"

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

void HalfGrey(const cv::Mat& frame, cv::Mat& grey) {
    const int channels = frame.channels();
    if (frame.depth() != CV_8U || (channels != 3 && channels != 4)) {
        grey = channels == 1 ? frame : cv::Mat();
        return;
    }
    grey.create(frame.rows / 2, frame.cols / 2, CV_8UC1);
    const int step = 2 * channels;
    for (int y = 0; y < grey.rows; ++y) {
        const uint8_t* p = frame.ptr<uint8_t>(2 * y);
        uint8_t* out = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x, p += step) {
            // Luma weights out of 256 (BT.601), as OpenCV's grey conversion.
            out[x] = static_cast<uint8_t>((29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8);
        }
    }
}

namespace {

// Video-range levels (16 to 235) to full range. A plain array, never destroyed: a camera's thread
// may still measure while the program exits.
const std::array<uint8_t, 256>& FullRange() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            t[v] = cv::saturate_cast<uint8_t>((v - 16) * 255.0 / 219.0);
        }
        return t;
    }();
    return table;
}

}  // namespace

void HalfGrey(const GreyPlane& luma, cv::Mat& grey) {
    const cv::Mat& levels = luma.levels;
    if (levels.type() != CV_8UC1) {
        grey = cv::Mat();
        return;
    }
    grey.create(levels.rows / 2, levels.cols / 2, CV_8UC1);
    const std::array<uint8_t, 256>& full = FullRange();
    for (int y = 0; y < grey.rows; ++y) {
        const uint8_t* p = levels.ptr<uint8_t>(2 * y);
        uint8_t* out = grey.ptr<uint8_t>(y);
        if (luma.videoRange) {
            for (int x = 0; x < grey.cols; ++x) {
                out[x] = full[p[2 * x]];
            }
        } else {
            for (int x = 0; x < grey.cols; ++x) {
                out[x] = p[2 * x];
            }
        }
    }
}

void BlockGrey(const GreyPlane& luma, cv::Size blocks, cv::Mat& grey) {
    const cv::Mat& levels = luma.levels;
    if (levels.type() != CV_8UC1 || blocks.width < 1 || blocks.height < 1 || blocks.width > 256 ||
        levels.cols < blocks.width || levels.rows < blocks.height) {
        grey = cv::Mat();
        return;
    }
    grey.create(blocks, CV_8UC1);
    // The block of each column, and how many columns each block takes.
    std::vector<uint8_t> blockOf(static_cast<size_t>(levels.cols));
    std::vector<uint32_t> columns(static_cast<size_t>(blocks.width), 0);
    for (int x = 0; x < levels.cols; ++x) {
        const int block = static_cast<int>(int64_t{x} * blocks.width / levels.cols);
        blockOf[static_cast<size_t>(x)] = static_cast<uint8_t>(block);
        ++columns[static_cast<size_t>(block)];
    }
    const std::array<uint8_t, 256>& full = FullRange();
    // The rows of a band of blocks are summed column by column first, many columns at a time,
    // then the columns of each block. Sixteen bits hold the sum of 257 rows.
    const int band = (levels.rows + blocks.height - 1) / blocks.height;
    if (band > 257) {
        cv::resize(levels, grey, blocks, 0, 0, cv::INTER_AREA);
        if (luma.videoRange) {
            for (int y = 0; y < grey.rows; ++y) {
                uint8_t* row = grey.ptr<uint8_t>(y);
                for (int x = 0; x < grey.cols; ++x) {
                    row[x] = full[row[x]];
                }
            }
        }
        return;
    }
    std::vector<uint16_t> columnSums(static_cast<size_t>(levels.cols));
    std::vector<uint32_t> sums(static_cast<size_t>(blocks.width));
    for (int by = 0; by < blocks.height; ++by) {
        const int y0 = static_cast<int>(int64_t{by} * levels.rows / blocks.height);
        const int y1 = static_cast<int>(int64_t{by + 1} * levels.rows / blocks.height);
        uint16_t* sum = columnSums.data();
        std::fill(columnSums.begin(), columnSums.end(), uint16_t{0});
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = levels.ptr<uint8_t>(y);
            int x = 0;
#if CV_SIMD
            constexpr int kLanes = cv::v_uint8::nlanes;
            for (; x + kLanes <= levels.cols; x += kLanes) {
                cv::v_uint16 low;
                cv::v_uint16 high;
                cv::v_expand(cv::vx_load(p + x), low, high);
                cv::v_store(sum + x, cv::vx_load(sum + x) + low);
                cv::v_store(sum + x + kLanes / 2, cv::vx_load(sum + x + kLanes / 2) + high);
            }
#endif
            for (; x < levels.cols; ++x) {
                sum[x] = static_cast<uint16_t>(sum[x] + p[x]);
            }
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int x = 0; x < levels.cols; ++x) {
            sums[blockOf[static_cast<size_t>(x)]] += sum[x];
        }
        uint8_t* out = grey.ptr<uint8_t>(by);
        for (int bx = 0; bx < blocks.width; ++bx) {
            const uint32_t count =
                columns[static_cast<size_t>(bx)] * static_cast<uint32_t>(y1 - y0);
            const uint32_t mean = (sums[static_cast<size_t>(bx)] + count / 2) / count;
            out[bx] = luma.videoRange ? full[mean] : static_cast<uint8_t>(mean);
        }
    }
}
