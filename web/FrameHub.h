#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace web {

class StationPort;

// One camera's picture as a JPEG, shared by every viewer.
struct JpegFrame {
    uint64_t number = 0;  // unique across cameras while the hub lives
    std::string jpeg;
};

// The live pictures for the web page: each camera's newest picture encoded as a JPEG of at most
// 640 pixels across, at most five times a second and once whatever the number of viewers. A
// viewer takes the newest frame when it asks, so a slow one skips frames and holds up nobody.
class FrameHub {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds kMinInterval{200};
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxCameras = 64;

    explicit FrameHub(StationPort& port, Clock clock = nullptr);
    ~FrameHub();
    FrameHub(const FrameHub&) = delete;
    FrameHub& operator=(const FrameHub&) = delete;

    // The camera's newest frame; null while it has given no picture, or once it is gone.
    std::shared_ptr<const JpegFrame> Latest(int camera);
    // Pictures encoded so far.
    uint64_t Encoded() const { return m_encoded.load(); }

  private:
    struct Camera;
    Camera* CameraAt(int camera);
    std::chrono::steady_clock::time_point Now() const;

    StationPort& m_port;
    const Clock m_clock;
    std::mutex m_mutex;
    std::map<int, std::unique_ptr<Camera>> m_cameras;  // guarded by m_mutex; never removed
    std::atomic<uint64_t> m_numbers{0};
    std::atomic<uint64_t> m_encoded{0};
};

}  // namespace web
