#include "shell/WebPage.h"

#include "platform/DefaultApplication.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopOpen.h"
#include "platform/Process.h"
#include "shell/HandlerCommand.h"
#include "shell/ShellLog.h"

bool OpenWebPage(const std::string& target, int /*showState*/) {
    if (platform::OpenWithDesktop(target)) {
        return true;
    }
    const auto file = platform::DefaultApplicationEntry("text/html");
    if (!file) {
        qCWarning(lcShell) << "nothing on this desktop opens" << target.c_str();
        return false;
    }
    HandlerEntry entry;
    entry.filePath = *file;
    entry.exec = platform::desktop::ReadEntryValue(*file, "Exec").value_or(std::string());
    entry.name = platform::desktop::ReadEntryValue(*file, "Name").value_or(std::string());
    entry.icon = platform::desktop::ReadEntryValue(*file, "Icon").value_or(std::string());
    const auto argv = HandlerCommandFor(entry, target);
    if (!argv) {
        qCWarning(lcShell) << "the web browser's entry" << file->c_str() << "cannot be started";
        return false;
    }
    return platform::StartDetachedProcess(*argv);
}
