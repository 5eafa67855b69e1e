#include "platform/TickCount.h"

#include <time.h>

#include <mutex>

namespace platform {

namespace {

std::mutex& SourceMutex() {
    static std::mutex m;
    return m;
}

std::function<uint32_t()>& Source() {
    static std::function<uint32_t()> source;
    return source;
}

}  // namespace

uint32_t GetTickCount() {
    {
        std::lock_guard lock(SourceMutex());
        if (Source()) {
            return Source()();
        }
    }
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SetTickSource(std::function<uint32_t()> source) {
    std::lock_guard lock(SourceMutex());
    Source() = std::move(source);
}

}  // namespace platform
