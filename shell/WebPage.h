#pragma once

#include <string>

// Show state of a window the caller asks for; the desktop's launchers choose the window state
// themselves, so it is accepted and not used.
inline constexpr int kSwShowNormal = 1;

// Opens a web address or a document with the desktop's "open". When the desktop cannot, the
// default text/html application is started with the target as one argument (no shell), as its
// desktop entry's Exec line says. True when the desktop took the target or the application was
// started. May wait for a few seconds for the desktop's helper tools.
bool OpenWebPage(const std::string& target, int showState = kSwShowNormal);
