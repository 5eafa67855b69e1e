#include "ui/HelpCommands.h"

#include <mutex>

#include "platform/DesktopOpen.h"
#include "shell/Globals.h"
#include "shell/WebAddress.h"
#include "shell/WebPage.h"
#include "ui/UiLog.h"

std::string CurrentHelpPage() {
    std::lock_guard lock(g_updateMutex);
    return g_strHelpUrl;
}

bool HelpSiteConfigured() {
    const std::string url = CurrentHelpPage();
    return IsWebAddress(url) && !IsPlaceholderAddress(url);
}

std::string LocalHelpDocument() {
    return g_strAppDir + "help.html";
}

void OpenHelp() {
    const std::string url = CurrentHelpPage();
    if (IsPlaceholderAddress(url)) {
        platform::OpenWithDesktop(LocalHelpDocument());
        return;
    }
    // The address may come from the update document; only web addresses are opened.
    if (IsWebAddress(url)) {
        OpenWebPage(url, kSwShowNormal);
    } else {
        qCWarning(lcUi) << "help address is not a web address; not opened";
    }
}

void OpenHelpSite() {
    const std::string url = CurrentHelpPage();
    if (IsPlaceholderAddress(url)) {
        qCInfo(lcUi) << "no help site is configured; nothing to open";
        return;
    }
    if (IsWebAddress(url)) {
        OpenWebPage(url, kSwShowNormal);
    } else {
        qCWarning(lcUi) << "help address is not a web address; not opened";
    }
}
