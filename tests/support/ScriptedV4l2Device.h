#pragma once

#include <linux/videodev2.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/V4l2Io.h"

// A scripted V4L2 layer for tests: device nodes with a current format, mmap buffers filled by
// the test, controls, and an unplug switch. It plays the device (YUYV, MJPEG or BGR24 frames)
// and libv4l2's BGR24 conversion, which it lists as an emulated format. While it lives it
// replaces the real device layer.
class ScriptedV4l2Device : public V4l2Io {
  public:
    struct Control {
        v4l2_queryctrl query{};
        int value = 0;
        std::vector<std::string> menu;
    };

    struct Node {
        std::string path = "/dev/video0";
        std::string card = "Scripted Camera";
        std::string bus = "usb-0000:00:14.0-1";
        uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        uint32_t width = 640;
        uint32_t height = 480;
        uint32_t pixelformat = V4L2_PIX_FMT_YUYV;  // the current one, and the device's own
        std::vector<uint32_t> alsoOffers;          // further formats of the device's own
        // The highest frame rate of each format at any size; none answers no frame intervals.
        std::map<uint32_t, uint32_t> fastestOf;
        uint32_t rowPadding = 0;    // extra bytes per BGR24 row
        bool anySize = true;        // false: keeps its own size whatever is asked
        bool convertsToBgr = true;  // false: stays in its own pixel format
        bool getFormatFails = false;
        bool setFormatFails = false;
        uint32_t fps = 30;
        std::vector<Control> controls;
    };

    explicit ScriptedV4l2Device(std::vector<Node> nodes = {});
    ~ScriptedV4l2Device() override;

    // Test side.
    void AddNode(Node node);
    // Fills the next queued buffer of the streaming node with the frame (BGR at the current
    // size), in the node's current format; dropped when no buffer is queued, as a device
    // overruns.
    void PushFrame(const std::string& path, const cv::Mat& bgr);
    // A frame the driver flags as damaged.
    void PushErrorFrame(const std::string& path);
    // A frame shorter than the format says, as a failed conversion leaves it.
    void PushShortFrame(const std::string& path);
    void Unplug(const std::string& path);

    int SetFormatCount(const std::string& path) const;
    uint32_t CurrentFormat(const std::string& path) const;
    std::pair<uint32_t, uint32_t> LastRequestedSize(const std::string& path) const;
    std::vector<std::pair<uint32_t, int>> SetControls() const;
    int OpenDescriptors() const;
    int LiveMappings() const;

    // V4l2Io.
    std::vector<std::string> DeviceNodes() override;
    int Open(const std::string& path) override;
    void Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Map(int fd, size_t length, int64_t offset) override;
    void Unmap(void* address, size_t length) override;
    int Poll(int fd, int timeoutMs, short& revents) override;

  private:
    struct Buffer {
        std::vector<unsigned char> memory;
        bool queued = false;
        uint32_t bytesused = 0;
        uint32_t flags = 0;
        uint32_t sequence = 0;
    };
    struct State {
        Node node;
        bool unplugged = false;
        bool streaming = false;
        std::vector<Buffer> buffers;
        std::vector<uint32_t> done;  // filled buffers in delivery order
        std::vector<uint32_t> own;   // the device's own formats
        bool Offers(uint32_t format) const {
            return std::find(own.begin(), own.end(), format) != own.end();
        }
        int setFormatCount = 0;
        std::pair<uint32_t, uint32_t> lastRequested{0, 0};
        uint32_t sequence = 0;
    };

    State* StateOf(int fd);
    State& StateAt(const std::string& path);
    uint32_t Stride(const Node& node) const;
    void FillFormat(const Node& node, v4l2_pix_format& pix) const;
    std::vector<unsigned char> Encode(const Node& node, const cv::Mat& bgr) const;
    int Fail(int error) const;
    int HandleIoctl(State& state, unsigned long request, void* arg);
    void Deliver(const std::string& path, const cv::Mat* bgr, uint32_t flags, bool shortFrame);

    mutable std::mutex m_mutex;
    std::condition_variable m_filled;
    std::vector<State> m_states;
    std::map<int, size_t> m_fds;  // fd -> state index
    int m_nextFd = 100;
    std::set<void*> m_mappings;
    std::vector<std::pair<uint32_t, int>> m_setControls;
};
