#include "shell/Globals.h"

std::string g_strTitle = kProductTitle;
std::string g_strAppDir;
std::string g_strHelpUrl = WARDEN_HELP_URL;
UpdateInfo g_updateInfo;
std::mutex g_updateMutex;
CWardenDlg* g_pMainDlg = nullptr;
platform::WaitableAtomic<int> g_nCaptureCommand{kCaptureStop};
