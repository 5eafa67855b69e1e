#include "app/WardenApp.h"

#include <QApplication>
#include <QTranslator>

#include "app/AppLog.h"
#include "app/QtTranslations.h"
#include "app/SkinBinding.h"
#include "app/StreamSourceSettings.h"
#include "shell/CommandLine.h"
#include "shell/Globals.h"
#include "shell/Settings.h"
#include "ui/WardenDlg.h"
#include "update/UpdateAddresses.h"

CWardenApp::CWardenApp() = default;
CWardenApp::~CWardenApp() = default;

bool CWardenApp::InitInstance(const std::vector<std::string>& args) {
    // Qt's standard buttons and dialogs speak Chinese like the rest, the skin message included.
    m_qtTranslator = InstallQtTranslations();
    // The program lives as long as its main window runs, hidden behind the tray or not; closing
    // the last visible window (a message box while the window is hidden) must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName("Warden");
    QCoreApplication::setOrganizationName("应用程序向导生成的本地应用程序");
    g_strTitle = kProductTitle;
    g_settings.Load();
    qCInfo(lcApp) << "Warden starts in" << GetAppDir().c_str() << "with settings"
                  << g_settings.m_strIniPath.c_str();
    UseHelpAddressFromSettings(g_settings.m_strIniPath);
    UseStreamSourcesFromSettings();
    // A log-on start records at once: the message shows, but nobody has to answer it first.
    const bool logOnStart = ParseCommandLine(args).kind == CommandLineForm::kAuto;
    AttachSkinLibrary(GetAppDir(), m_skinLibrary,
                      logOnStart ? SkinMessage::kShowAndGoOn : SkinMessage::kWaitForAnswer);

    CWardenDlg dlg(args);
    dlg.DoModal();
    qCInfo(lcApp) << "Warden ends";
    return false;
}
