#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since an arbitrary start, 32 bits, wrapping after about 49.7 days.
uint32_t GetTickCount();

// Test seam: replaces the clock behind GetTickCount; an empty function restores it.
void SetTickSource(std::function<uint32_t()> source);

}  // namespace platform
