#include "monitor/CameraSession.h"

std::vector<CameraSession> g_sessions;

std::string ShownName(const std::string& name, int device) {
    if (!name.empty()) {
        return name;
    }
    char deviceName[260] = {};
    CCameraDS::GetDeviceName(device, deviceName, sizeof(deviceName));
    return deviceName[0] != '\0' ? std::string(deviceName) : "#" + std::to_string(device + 1);
}
