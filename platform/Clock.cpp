#include "platform/Clock.h"

#include <time.h>

#include "platform/Seam.h"

namespace platform {

namespace {

Seam<WallTime()>& WallSource() {
    static Seam<WallTime()> seam;
    return seam;
}

Seam<SteadyTime()>& SteadySource() {
    static Seam<SteadyTime()> seam;
    return seam;
}

}  // namespace

WallTime WallClockNow() {
    if (const auto source = WallSource().Get()) {
        return source();
    }
    return std::chrono::system_clock::now();
}

SteadyTime SteadyClockNow() {
    if (const auto source = SteadySource().Get()) {
        return source();
    }
    return std::chrono::steady_clock::now();
}

void SetWallClockSource(std::function<WallTime()> source) {
    WallSource().Set(std::move(source));
}

void SetSteadyClockSource(std::function<SteadyTime()> source) {
    SteadySource().Set(std::move(source));
}

std::string FormatLocalTime(WallTime time, const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) {
        return {};
    }
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof(buffer), format, &local);
    return std::string(buffer, n);
}

}  // namespace platform
