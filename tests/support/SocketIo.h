#pragma once

#include <cstddef>
#include <string>

// Sends every byte, or fails; never raises SIGPIPE on a closed connection.
bool SendAll(int fd, const void* data, size_t size);
inline bool SendAll(int fd, const std::string& data) {
    return SendAll(fd, data.data(), data.size());
}

// Waits at most `ms` for the socket to become readable (or closed).
bool Readable(int fd, int ms);
