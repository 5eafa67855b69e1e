#include "platform/TickCount.h"

#include <time.h>

#include "platform/Seam.h"

namespace platform {

namespace {

Seam<uint32_t()>& Source() {
    static Seam<uint32_t()> seam;
    return seam;
}

}  // namespace

uint32_t GetTickCount() {
    if (const auto source = Source().Get()) {
        return source();
    }
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SetTickSource(std::function<uint32_t()> source) {
    Source().Set(std::move(source));
}

}  // namespace platform
