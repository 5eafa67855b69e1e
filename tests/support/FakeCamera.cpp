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
    return true;
}

void FakeCamera::Close() {
    if (m_device >= 0) {
        ++m_rig.closes;
    }
    m_device = -1;
}
