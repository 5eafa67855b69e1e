#pragma once

#include <cstddef>
#include <utility>

#include "camera/V4l2Io.h"

// A device opened through the device layer; closed once through the same layer.
class V4l2Fd {
  public:
    V4l2Fd() = default;
    V4l2Fd(V4l2Io& io, int fd) : m_io(&io), m_fd(fd) {}
    ~V4l2Fd() { Reset(); }
    V4l2Fd(V4l2Fd&& other) noexcept : m_io(other.m_io), m_fd(std::exchange(other.m_fd, -1)) {}
    V4l2Fd& operator=(V4l2Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_io = other.m_io;
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    V4l2Fd(const V4l2Fd&) = delete;
    V4l2Fd& operator=(const V4l2Fd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Reset() {
        if (m_fd >= 0) {
            m_io->Close(std::exchange(m_fd, -1));
        }
    }

  private:
    V4l2Io* m_io = nullptr;
    int m_fd = -1;
};

// One mapped capture buffer; unmapped once through the device layer.
class V4l2Mapping {
  public:
    V4l2Mapping(V4l2Io& io, void* address, size_t length)
        : m_io(&io), m_address(address), m_length(length) {}
    ~V4l2Mapping() {
        if (m_address != nullptr) {
            m_io->Unmap(m_address, m_length);
        }
    }
    V4l2Mapping(V4l2Mapping&& other) noexcept
        : m_io(other.m_io),
          m_address(std::exchange(other.m_address, nullptr)),
          m_length(other.m_length) {}
    V4l2Mapping& operator=(V4l2Mapping&&) = delete;
    V4l2Mapping(const V4l2Mapping&) = delete;
    V4l2Mapping& operator=(const V4l2Mapping&) = delete;

    const unsigned char* data() const { return static_cast<const unsigned char*>(m_address); }
    size_t size() const { return m_length; }

  private:
    V4l2Io* m_io;
    void* m_address;
    size_t m_length;
};
