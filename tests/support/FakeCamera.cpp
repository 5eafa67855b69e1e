#include "FakeCamera.h"

#include <thread>

#include <opencv2/core.hpp>

void FakeCameraRig::HoldOpens() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void FakeCameraRig::SetRefusing(std::set<int> devices) {
    std::lock_guard lock(m_mutex);
    refusing = std::move(devices);
}

void FakeCameraRig::ReleaseOpens() {
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
}

bool FakeCameraRig::OpensWaiting(int count) const {
    std::lock_guard lock(m_mutex);
    return m_waiting >= count;
}

cv::Scalar FakeCameraRig::ColourOf(int nDevice) {
    static const cv::Scalar kColours[] = {
        {200, 60, 20}, {20, 200, 60}, {20, 160, 200}, {200, 200, 20}};
    return kColours[static_cast<size_t>(nDevice) % 4];
}

namespace {

// A frame's number: 16 bits as black and white blocks along the top edge, large enough to
// survive the recorder's compression.
constexpr int kNumberBits = 16;
constexpr int kNumberHeight = 32;

}  // namespace

int FakeCameraRig::FrameNumberOf(const cv::Mat& bgr) {
    const int width = bgr.cols / kNumberBits;
    int number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        const cv::Rect centre(bit * width + width / 4, kNumberHeight / 4, width / 2,
                              kNumberHeight / 2);
        const cv::Scalar mean = cv::mean(bgr(centre));
        if ((mean[0] + mean[1] + mean[2]) / 3 > 128) {
            number |= 1 << bit;
        }
    }
    return number;
}

std::function<std::unique_ptr<CCameraDS>()> FakeCameraRig::Factory() {
    return [this] { return std::make_unique<FakeCamera>(*this); };
}

bool FakeCamera::Open(int nDevice, bool, int& nWidth, int& nHeight) {
    bool refused = false;
    {
        std::unique_lock lock(m_rig.m_mutex);
        ++m_rig.m_waiting;
        m_rig.m_released.wait(lock, [&] { return !m_rig.m_holding; });
        --m_rig.m_waiting;
        refused = m_rig.refusing.count(nDevice) != 0;
    }
    ++m_rig.opens;
    if (refused) {
        return false;
    }
    m_device = nDevice;
    nWidth = m_rig.size.width;
    nHeight = m_rig.size.height;
    return true;
}

bool FakeCamera::GrabPlanes(YuvFrame& frame) {
    if (m_device < 0) {
        return false;
    }
    if (m_rig.silent.count(m_device) != 0) {
        // A silent camera still takes a while, as a real one waits out its bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
    }
    // A camera waits for its next frame; a loop around it must never spin.
    std::this_thread::sleep_for(m_rig.frameInterval.load());
    ++m_rig.grabs;
    if (m_rig.onGrab) {
        m_rig.onGrab(m_device);
    }
    // Fresh pixels every time, into planes nobody else holds.
    if (!frame.Allocate(m_rig.size, ChromaLayout::k420, false)) {
        return false;
    }
    cv::Mat planes[] = {frame.Y(), frame.U(), frame.V()};
    if (m_rig.noise.load()) {
        for (cv::Mat& plane : planes) {
            cv::randu(plane, cv::Scalar::all(16), cv::Scalar::all(236));
        }
    } else {
        const cv::Scalar yuv = YuvOf(FakeCameraRig::ColourOf(m_device), false);
        for (int i = 0; i < 3; ++i) {
            planes[i].setTo(cv::Scalar(yuv[i]));
        }
    }
    if (m_rig.numbered) {
        const int number = m_number++;
        const int width = m_rig.size.width / kNumberBits;
        for (int bit = 0; bit < kNumberBits; ++bit) {
            const cv::Rect block(bit * width, 0, width, kNumberHeight);
            planes[0](block).setTo(cv::Scalar((number >> bit) & 1 ? 235 : 16));
            // Grey, whatever the camera's colour.
            const cv::Rect half(block.x / 2, 0, block.width / 2, kNumberHeight / 2);
            planes[1](half).setTo(cv::Scalar(128));
            planes[2](half).setTo(cv::Scalar(128));
        }
    }
    return true;
}

void FakeCamera::Close() {
    if (m_device >= 0) {
        ++m_rig.closes;
    }
    m_device = -1;
}
