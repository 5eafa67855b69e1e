#include "app/WardenApp.h"

#include <QApplication>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

#include "app/AppLog.h"
#include "app/QtTranslations.h"
#include "app/SkinBinding.h"
#include "app/StreamSourceSettings.h"
#include "app/WebControl.h"
#include "shell/CommandLine.h"
#include "shell/FileLocations.h"
#include "shell/Globals.h"
#include "shell/Settings.h"
#include "ui/WardenDlg.h"
#include "update/UpdateAddresses.h"

namespace {

// Where everything is, for whoever reads the log the morning after.
void LogFileLocations() {
    const FileLocations& where = g_settings.m_locations;
    const std::string& programDir = g_settings.m_strAppDir;
    qCInfo(lcApp) << "Warden starts" << (where.installed ? "installed" : "portable") << "in"
                  << programDir.c_str();
    qCInfo(lcApp) << "settings file" << g_settings.m_strIniPath.c_str();
    qCInfo(lcApp) << "recordings database"
                  << (where.DataFolder(programDir) + kRecordDbName).c_str();
    qCInfo(lcApp) << "default save folder"
                  << (where.SaveRoot(programDir) + kDefaultSaveFolderName).c_str();
}

}  // namespace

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
    g_settings.m_locations = DecideFileLocations(g_settings.m_strAppDir);
    MakeLocationFolders(g_settings.m_locations);
    g_settings.Load();
    LogFileLocations();
    UseHelpAddressFromSettings(g_settings.m_strIniPath);
    UseStreamSourcesFromSettings();
    // A log-on start records at once: the message shows, but nobody has to answer it first.
    const bool logOnStart = ParseCommandLine(args).kind == CommandLineForm::kAuto;
    AttachSkinLibrary(GetAppDir(), m_skinLibrary,
                      logOnStart ? SkinMessage::kShowAndGoOn : SkinMessage::kWaitForAnswer);

    CWardenDlg dlg(args);
    g_settings.m_onIniUnwritable = [&dlg](const std::string&) {
        QMetaObject::invokeMethod(
            &dlg, [&dlg] { dlg.OnSettingsNotice(); }, Qt::QueuedConnection);
    };
    // The web page starts once the window is up, and follows the options.
    std::unique_ptr<WebControl> web;
    QTimer::singleShot(0, &dlg, [&web, &dlg] { web = std::make_unique<WebControl>(dlg); });
    QObject::connect(&dlg, &CWardenDlg::optionsSaved, &dlg, [&web] {
        if (web) {
            web->Apply();
        }
    });
    dlg.DoModal();
    web.reset();
    // Every change made, the window's place last, is in the file before the program ends.
    g_settings.Flush();
    g_settings.m_onIniUnwritable = nullptr;
    if (dlg.LeftThreadsBehind()) {
        // What it may still use (the window, the cameras, the database) must not be torn down
        // under it: the process ends here. Every recording is on the disk as far as written.
        qCWarning(lcApp) << "Warden ends, leaving behind a thread that did not stop";
        std::fflush(nullptr);
        std::_Exit(0);
    }
    qCInfo(lcApp) << "Warden ends";
    return false;
}
