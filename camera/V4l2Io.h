#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The calls a V4L2 camera needs from the device layer. The real one goes through libv4l2 (which
// converts the device's own pixel formats to BGR24); tests put a scripted device in its place.
// Failing calls return -1 (or null) with errno set, as the system calls do.
class V4l2Io {
  public:
    virtual ~V4l2Io() = default;

    // The video device nodes, in ascending device number.
    virtual std::vector<std::string> DeviceNodes() = 0;
    // Opens the node for reading and writing, non-blocking.
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* Map(int fd, size_t length, int64_t offset) = 0;
    virtual void Unmap(void* address, size_t length) = 0;
    // Waits at most timeoutMs for the device to become readable; returns poll()'s result and the
    // events seen.
    virtual int Poll(int fd, int timeoutMs, short& revents) = 0;
};

// The device layer in use.
V4l2Io& CurrentV4l2Io();

// Test seam: replaces the device layer; null restores libv4l2.
void SetV4l2Io(V4l2Io* io);
