#pragma once

#include <cstdint>

// Whether a segment that began at tick `start` has run longer than `hours` at tick `now`.
// Ticks are 32-bit milliseconds and may have wrapped once in between; 0 or fewer hours means
// segments never end, and a length the tick counter cannot measure is never reached.
inline bool SegmentOver(uint32_t now, uint32_t start, int hours) {
    if (hours <= 0) {
        return false;
    }
    const uint32_t elapsed = now - start;
    const uint64_t length = static_cast<uint64_t>(hours) * 3600000u;
    return elapsed > length;
}
