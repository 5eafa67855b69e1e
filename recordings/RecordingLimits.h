#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The longest recording believed: a month of one endless segment. A file's header or the
// database may claim anything; beyond this it is not taken as a length, a second or an index.
inline constexpr int64_t kMaxRecordingSeconds = 31LL * 24 * 3600;

// A length or a moment in seconds as far as it can be believed: 0 for nothing, not a number or
// less; at most the longest recording.
inline double PlausibleSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    return std::min(seconds, static_cast<double>(kMaxRecordingSeconds));
}
