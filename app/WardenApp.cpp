#include "app/WardenApp.h"

#include <QCoreApplication>

#include "app/SkinBinding.h"
#include "app/StreamSourceSettings.h"
#include "shell/Globals.h"
#include "shell/Settings.h"
#include "ui/WardenDlg.h"
#include "update/UpdateAddresses.h"

bool CWardenApp::InitInstance(const std::vector<std::string>& args) {
    QCoreApplication::setApplicationName("Warden");
    QCoreApplication::setOrganizationName("应用程序向导生成的本地应用程序");
    g_strTitle = kProductTitle;
    g_settings.Load();
    UseHelpAddressFromSettings(g_settings.m_strIniPath);
    UseStreamSourcesFromSettings();
    AttachSkinLibrary(GetAppDir(), m_skinLibrary);

    CWardenDlg dlg(args);
    dlg.DoModal();
    return false;
}
