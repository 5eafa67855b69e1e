/*
 * Cameras are moved out of their sessions and destroyed on a worker, whose handle AwaitReleased
 * can poll for a bounded time before devices are opened again.
 */
#include "monitor/CameraSession.h"

#include <thread>

#include "monitor/MonitorLog.h"

std::vector<CameraSession> g_sessions;

std::string ShownName(const std::string& name, int device) {
    if (!name.empty()) {
        return name;
    }
    char deviceName[260] = {};
    CCameraDS::GetDeviceName(device, deviceName, sizeof(deviceName));
    // The buffer starts zeroed, so a lookup that writes nothing falls through to the number,
    // counted from one: device 0 gives "#1".
    return deviceName[0] != '\0' ? std::string(deviceName) : "#" + std::to_string(device + 1);
}

std::vector<std::unique_ptr<CCameraDS>> TakeCameras(std::vector<CameraSession>& sessions) {
    std::vector<std::unique_ptr<CCameraDS>> cameras;
    for (CameraSession& session : sessions) {
        // Sessions stay in place with a null camera, so a second call finds nothing to take.
        if (session.m_pCamera) {
            cameras.push_back(std::move(session.m_pCamera));
        }
    }
    return cameras;
}

std::shared_ptr<platform::WorkerThread> ReleaseCamerasInBackground(
    std::vector<CameraSession>& sessions) {
    // Emptied on the calling thread, so the worker never touches the sessions.
    auto cameras = std::make_shared<std::vector<std::unique_ptr<CCameraDS>>>(TakeCameras(sessions));
    return platform::StartWorkerThread([cameras](std::stop_token) {
        cameras->clear();
        return 0u;
    });
}

void AwaitReleased(const std::vector<std::shared_ptr<platform::WorkerThread>>& releasing,
                   std::chrono::milliseconds limit, std::stop_token stop) {
    constexpr auto kPoll = std::chrono::milliseconds(10);
    // One deadline covers all workers: with 5000 ms, a first taking 3000 leaves 2000 for the rest.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (const auto& worker : releasing) {
        while (worker && worker->IsRunning() && !stop.stop_requested()) {
            if (std::chrono::steady_clock::now() >= until) {
                qCWarning(lcMonitor) << "the last run's cameras are still being closed; opening "
                                        "them again anyway";
                return;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }
}
