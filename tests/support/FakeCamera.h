#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <opencv2/core/mat.hpp>

#include "camera/CameraDS.h"

// What a set of fake cameras does, shared by every camera its factory makes and steered by the
// test from its own thread.
struct FakeCameraRig {
    cv::Size size{320, 240};         // delivered whatever is asked
    std::set<int> refusing;          // devices whose Open fails
    std::set<int> silent;            // devices whose grabs bring nothing
    std::atomic<bool> noise{false};  // pictures of noise, which no encoder can squeeze
    // Each frame carries its number along its top edge (see FrameNumberOf), so gaps can be read
    // back from a recording.
    bool numbered = false;
    // How long each grab waits for its frame; a test may change it while cameras run.
    std::atomic<std::chrono::milliseconds> frameInterval{std::chrono::milliseconds(4)};
    // Called at every grab that brings a frame, with the device; tests move their clock here.
    std::function<void(int)> onGrab;

    // Changes the refusing devices while cameras may be opening.
    void SetRefusing(std::set<int> devices);

    // Holds every Open until released, so a test can act while cameras open.
    void HoldOpens();
    void ReleaseOpens();
    // True once `count` opens are waiting at the hold.
    bool OpensWaiting(int count) const;

    std::atomic<int> opens{0};
    std::atomic<int> grabs{0};
    std::atomic<int> closes{0};

    // The colour of device n's frames: distinct per device, none of them red.
    static cv::Scalar ColourOf(int nDevice);

    // The number a numbered frame carries, read from a decoded BGR picture.
    static int FrameNumberOf(const cv::Mat& bgr);
    // A factory for the capture thread.
    std::function<std::unique_ptr<CCameraDS>()> Factory();

  private:
    friend class FakeCamera;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    int m_waiting = 0;
};

// A camera that delivers plain frames at once, as fast as asked, in 4:2:0 planes of video range.
class FakeCamera : public CCameraDS {
  public:
    explicit FakeCamera(FakeCameraRig& rig) : m_rig(rig) {}
    bool Open(int nDevice, bool bShowProperties, int& nWidth, int& nHeight) override;
    bool GrabPlanes(YuvFrame& frame) override;
    void Close() override;

  private:
    FakeCameraRig& m_rig;
    int m_device = -1;
    int m_number = 0;
};
