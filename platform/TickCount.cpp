#include "platform/TickCount.h"

#include <chrono>

#include "platform/Clock.h"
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
    // The steady clock's milliseconds, so a test that stops or moves time moves the tick too.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClockNow().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

void SetTickSource(std::function<uint32_t()> source) {
    Source().Set(std::move(source));
}

}  // namespace platform
