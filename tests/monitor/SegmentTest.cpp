/*
 * Checks the segment-length arithmetic on 32-bit millisecond ticks, with no clock or files. Each
 * table row feeds the same start, tick and hours to SegmentOver and SegmentLeftMs, so the two
 * answers are held against each other.
 */
#include <gtest/gtest.h>

#include <optional>

#include "monitor/Segment.h"

namespace {

struct SegmentCase {
    const char* what;
    uint32_t start;
    uint32_t now;
    int hours;
    bool over;                     // the minute tick's rule: strictly longer than the length
    std::optional<uint32_t> left;  // until the boundary; none when it never comes
};

class SegmentRule : public ::testing::TestWithParam<SegmentCase> {};

// At exactly the length nothing is left, yet the segment is not over; a millisecond later it is
// over and the time left stays 0 instead of wrapping below it.
TEST_P(SegmentRule, EndsOnlyStrictlyAfterItsLengthAndItsBoundaryIsDueAtTheLength) {
    const SegmentCase& c = GetParam();
    EXPECT_EQ(SegmentOver(c.now, c.start, c.hours), c.over) << c.what;
    // An empty optional never equals 0, so "no boundary" cannot pass for "due now".
    EXPECT_EQ(SegmentLeftMs(c.now, c.start, c.hours), c.left) << c.what;
}

constexpr uint32_t kHour = 3600000u;

// Elapsed time must survive the wrap: from 0xFFFFFF00 to 1000 is 256 + 1000 = 1256 ms. 1200 hours
// is 4320000000 ms, beyond 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Ticks, SegmentRule,
    ::testing::Values(
        SegmentCase{"no segments", 0, 100 * kHour, 0, false, std::nullopt},
        SegmentCase{"negative length", 0, 100 * kHour, -3, false, std::nullopt},
        SegmentCase{"one hour not yet", 5000, 5000 + kHour - 1, 1, false, 1u},
        SegmentCase{"exactly one hour", 5000, 5000 + kHour, 1, false, 0u},
        SegmentCase{"one hour and a millisecond", 5000, 5000 + kHour + 1, 1, true, 0u},
        SegmentCase{"just begun", 5000, 5000, 2, false, 2 * kHour},
        SegmentCase{"across the 32-bit wrap", 0xFFFFFF00u, 0xFFFFFF00u + kHour + 1, 1, true, 0u},
        SegmentCase{"before the wrap ends it", 0xFFFFFF00u, 1000, 1, false, kHour - 1256},
        SegmentCase{"24 hours", 0, 24 * kHour + 1, 24, true, 0u},
        SegmentCase{"25 hours is still measured", 0, 24 * kHour + 1, 25, false, kHour - 1},
        SegmentCase{"25 hours ends", 0, 25 * kHour + 1, 25, true, 0u},
        // Longer than the tick counter can measure: never, instead of a wrapped length.
        SegmentCase{"1200 hours", 0, 0xFFFFFFFFu, 1200, false, std::nullopt}));

}  // namespace
