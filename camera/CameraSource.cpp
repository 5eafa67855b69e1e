#include "camera/CameraSource.h"

#include <algorithm>

#include "platform/Seam.h"

namespace {

platform::Seam<std::chrono::milliseconds()>& BoundOverride() {
    static platform::Seam<std::chrono::milliseconds()> seam;
    return seam;
}

}  // namespace

std::chrono::milliseconds GrabWaitBound(double framesPerSecond) {
    if (const auto bound = BoundOverride().Get()) {
        return bound();
    }
    constexpr double kDefaultFps = 25.0;
    constexpr int kPeriods = 4;
    constexpr long kMinMs = 250;
    constexpr long kMaxMs = 2000;
    const double fps =
        (framesPerSecond > 0.0 && framesPerSecond <= 1000.0) ? framesPerSecond : kDefaultFps;
    const long ms = static_cast<long>(kPeriods * 1000.0 / fps);
    return std::chrono::milliseconds(std::clamp(ms, kMinMs, kMaxMs));
}

void SetGrabWaitBound(std::optional<std::chrono::milliseconds> bound) {
    if (bound) {
        BoundOverride().Set([b = *bound] { return b; });
    } else {
        BoundOverride().Set(nullptr);
    }
}
