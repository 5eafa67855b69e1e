#pragma once

#include <optional>

namespace platform {

// Whether the desktop shows tray icons.
bool IsTrayAvailable();

// Test seam: a set value replaces the desktop's answer.
void SetTrayAvailability(std::optional<bool> available);

}  // namespace platform
