#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The steady clock's milliseconds (platform/Clock.h), 32 bits, wrapping after about 49.7 days.
uint32_t GetTickCount();

// Test seam: moves the tick apart from the steady clock, for tests that step segments of hours
// without recording those hours; an empty function makes it follow the steady clock again.
void SetTickSource(std::function<uint32_t()> source);

}  // namespace platform
