#pragma once

#include <cstdint>
#include <optional>

// A segment's length in tick milliseconds; none when segments never end (0 or fewer hours) or
// when the length is more than the 32-bit tick counter can measure.
inline std::optional<uint32_t> SegmentLengthMs(int hours) {
    if (hours <= 0) {
        return std::nullopt;
    }
    const uint64_t length = static_cast<uint64_t>(hours) * 3600000u;
    if (length > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(length);
}

// Whether a segment that began at tick `start` has run longer than `hours` at tick `now`.
// Ticks are 32-bit milliseconds and may have wrapped once in between; 0 or fewer hours means
// segments never end, and a length the tick counter cannot measure is never reached.
inline bool SegmentOver(uint32_t now, uint32_t start, int hours) {
    const std::optional<uint32_t> length = SegmentLengthMs(hours);
    return length && now - start > *length;
}

// How long until the segment that began at `start` reaches its length: 0 once it has; none when
// it never ends.
inline std::optional<uint32_t> SegmentLeftMs(uint32_t now, uint32_t start, int hours) {
    const std::optional<uint32_t> length = SegmentLengthMs(hours);
    if (!length) {
        return std::nullopt;
    }
    const uint32_t elapsed = now - start;
    return elapsed >= *length ? 0u : *length - elapsed;
}
