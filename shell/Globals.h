#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/WaitableAtomic.h"
#include "shell/UpdateInfo.h"

class CWardenDlg;

// The product title: window caption and tray tip.
extern std::string g_strTitle;
// Program directory, set by the main window's constructor.
extern std::string g_strAppDir;
// Help web page; the update check may replace it. Guarded by g_updateMutex.
extern std::string g_strHelpUrl;
// Last update document entry. Guarded by g_updateMutex.
extern UpdateInfo g_updateInfo;
extern std::mutex g_updateMutex;
// The main window while it exists.
extern CWardenDlg* g_pMainDlg;

// Capture command word: 0 stop, 1 running, 2 take photos. The capture thread waits on it, so a
// command reaches it at once.
enum CaptureCommand : int { kCaptureStop = 0, kCaptureRun = 1, kCapturePhoto = 2 };
extern platform::WaitableAtomic<int> g_nCaptureCommand;

inline constexpr const char* kProductTitle = "Sentry电脑摄像头监控录像软件2013";
