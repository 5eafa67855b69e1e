#include "platform/TrayAvailability.h"

#include <QSystemTrayIcon>

#include <atomic>

namespace platform {

namespace {
// 0: ask the desktop, 1: no tray, 2: tray.
std::atomic<int> g_trayOverride{0};
}  // namespace

bool IsTrayAvailable() {
    const int forced = g_trayOverride.load();
    return forced == 0 ? QSystemTrayIcon::isSystemTrayAvailable() : forced == 2;
}

void SetTrayAvailability(std::optional<bool> available) {
    g_trayOverride.store(available ? (*available ? 2 : 1) : 0);
}

}  // namespace platform
