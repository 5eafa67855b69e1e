#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] with the remaining elements as its arguments, each passed as it is; no shell
// is involved. The process runs on by itself. True when it was started.
bool StartDetachedProcess(const std::vector<std::string>& argv);

// Runs argv like StartDetachedProcess and waits for it, at most `timeout`. Its standard output
// when it exited normally with status 0; nothing otherwise (a process that overran is killed).
std::optional<std::string> RunProcessForOutput(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds timeout);

}  // namespace platform
