#include "app/WardenApp.h"

#include <QApplication>

#include "app/SkinBinding.h"
#include "app/StreamSourceSettings.h"
#include "shell/Globals.h"
#include "shell/Settings.h"
#include "ui/WardenDlg.h"

bool CWardenApp::InitInstance(const std::vector<std::string>& args) {
    // The program lives as long as its main window runs, hidden behind the tray or not; closing
    // the last visible window (a message box while the window is hidden) must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName("Warden");
    QCoreApplication::setOrganizationName("应用程序向导生成的本地应用程序");
    g_strTitle = kProductTitle;
    g_settings.Load();
    UseStreamSourcesFromSettings();
    AttachSkinLibrary(GetAppDir(), m_skinLibrary);

    CWardenDlg dlg(args);
    dlg.DoModal();
    return false;
}
