#pragma once

#include <string>

// Routes FFmpeg's own messages into the program's log (category warden.camera), errors only, at
// most a few lines every ten seconds: a source sending garbage would otherwise write dozens of
// lines a second. The lines left out are counted in the next one.
void InstallFfmpegLog();

// The text with every address in it cut to scheme, host, port and path: user names, passwords,
// queries and fragments are never logged.
std::string WithoutAddressSecrets(const std::string& text);
