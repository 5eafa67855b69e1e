#include "shell/EventSettings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "shell/Settings.h"

namespace {

constexpr int kDefaultTenths = 10;
constexpr int kLeastTenths = 1;
constexpr int kMostTenths = 500;

std::string CameraKey(int device) {
    return "camera" + std::to_string(device);
}

}  // namespace

double EventShareSetting() {
    const int tenths = g_settings.Int("detect", "eventshare", kDefaultTenths);
    return std::clamp(tenths, kLeastTenths, kMostTenths) / 10.0;
}

bool SetEventShareSetting(double percent) {
    const int tenths =
        std::isfinite(percent)
            ? std::clamp(static_cast<int>(std::lround(percent * 10)), kLeastTenths, kMostTenths)
            : kDefaultTenths;
    return g_settings.Change(SettingsChange().Set("detect", "eventshare", tenths));
}

bool NotifyCameraSetting(int device) {
    return device >= 0 && g_settings.Int("notify", CameraKey(device).c_str(), 0) != 0;
}

bool SetNotifyCameraSetting(int device, bool on) {
    return device >= 0 &&
           g_settings.Change(SettingsChange().Set("notify", CameraKey(device), on ? 1 : 0));
}
