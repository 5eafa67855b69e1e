#pragma once

#include <functional>
#include <string>

namespace platform {

// Plays a PCM WAV file and returns when it has been played. Returns false at once when the file
// cannot be read or no sound device is free (a busy device is never waited for).
bool PlaySoundSync(const std::string& wavPath);

// Test seam: while set, the player is called in place of the sound device.
void SetSoundPlayer(std::function<bool(const std::string&)> player);

}  // namespace platform
