#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

namespace platform {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

// The wall clock: names of recordings and photos, time labels.
WallTime WallClockNow();
// A clock that never goes back: recording schedules.
SteadyTime SteadyClockNow();

// Test seams: replace the clocks; an empty function restores the real one.
void SetWallClockSource(std::function<WallTime()> source);
void SetSteadyClockSource(std::function<SteadyTime()> source);

// The time formatted as local time with strftime's format; empty when it does not fit.
std::string FormatLocalTime(WallTime time, const char* format);

}  // namespace platform
