#include "shell/RandomHelpers.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxDigits = 260;

}  // namespace

int RandomInRange(int a, int b) {
    // 64 bits so that spans near the int range cannot overflow.
    const int64_t r = std::rand();
    const int64_t low = b < a ? b : a;
    const int64_t high = b < a ? a : b;
    return static_cast<int>(low + r % (high - low + 1));
}

std::string RandomDigitString(int n) {
    if (n <= 0 || n > kMaxDigits) {
        return {};
    }
    std::string out = "0.";
    for (int i = 0; i < n; ++i) {
        out += std::to_string(RandomInRange(0, 9));
    }
    return out;
}
