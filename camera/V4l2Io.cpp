#include "camera/V4l2Io.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <utility>

namespace {

class LibV4l2Io final : public V4l2Io {
  public:
    std::vector<std::string> DeviceNodes() override {
        std::vector<std::pair<int, std::string>> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("video", 0) != 0 || name.size() == 5) {
                continue;
            }
            int number = 0;
            const char* first = name.data() + 5;
            const char* last = name.data() + name.size();
            const auto [end, err] = std::from_chars(first, last, number);
            if (err == std::errc() && end == last) {
                found.emplace_back(number, entry.path().string());
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> nodes;
        for (auto& [number, path] : found) {
            nodes.push_back(std::move(path));
        }
        return nodes;
    }

    int Open(const std::string& path) override {
        return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }

    void Close(int fd) override { v4l2_close(fd); }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        do {
            r = v4l2_ioctl(fd, request, arg);
        } while (r < 0 && errno == EINTR);
        return r;
    }

    void* Map(int fd, size_t length, int64_t offset) override {
        void* p = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return p == MAP_FAILED ? nullptr : p;
    }

    void Unmap(void* address, size_t length) override { v4l2_munmap(address, length); }

    int Poll(int fd, int timeoutMs, short& revents) override {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        revents = r > 0 ? p.revents : 0;
        return r;
    }
};

std::atomic<V4l2Io*> g_replacement{nullptr};

}  // namespace

V4l2Io& CurrentV4l2Io() {
    static LibV4l2Io real;
    V4l2Io* replacement = g_replacement.load(std::memory_order_acquire);
    return replacement != nullptr ? *replacement : real;
}

void SetV4l2Io(V4l2Io* io) {
    g_replacement.store(io, std::memory_order_release);
}
