#pragma once

#include <stop_token>
#include <string>

#include <chrono>

// Deletes the file, retrying once a second (or at `retry`) while it exists and cannot be
// deleted. Returns 0 once the file is gone, or when asked to stop.
unsigned DeleteFileThread(const std::string& path, std::stop_token token,
                          std::chrono::milliseconds retry = std::chrono::seconds(1));
