#include "shell/AutoRun.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/ProgramDir.h"
#include "platform/XdgDirs.h"
#include "shell/Settings.h"
#include "shell/ShellLog.h"

namespace {

// Desktop files are UTF-8 text; a path in another encoding, or with a NUL, cannot be written
// into one.
bool IsEntryText(const std::string& text) {
    return text.find('\0') == std::string::npos &&
           QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
               QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string EntryText(const std::string& executablePath, const std::string& name,
                      const std::string& args) {
    std::vector<std::string> argv{executablePath};
    if (!args.empty()) {
        argv.push_back(args);
    }
    using platform::desktop::ComposeExec;
    using platform::desktop::EscapeString;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EscapeString(name) +
           "\n"
           "Exec=" +
           EscapeString(ComposeExec(argv)) +
           "\n"
           "Terminal=false\n";
}

bool WriteEntry(const std::string& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    return platform::ReplaceFileAtomically(file, text);
}

// The name becomes a file name; it must not reach outside the folder.
bool IsUsableName(const std::string& name) {
    return IsEntryText(name) && !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos;
}

}  // namespace

std::string SystemAutoRunFile(const std::string& name) {
    return platform::XdgConfigDirs().front() + "/autostart/" + name + ".desktop";
}

std::string UserAutoRunFile(const std::string& name) {
    return platform::XdgConfigHome() + "/autostart/" + name + ".desktop";
}

int SetAutoRunFor(const std::string& executablePath, const std::string& name,
                  const std::string& args, int enable) {
    if (!IsUsableName(name)) {
        return 0;
    }
    if (enable == 0) {
        std::remove(SystemAutoRunFile(name).c_str());
        std::remove(UserAutoRunFile(name).c_str());
        qCInfo(lcShell) << "log-on start entry removed";
        return 0;
    }
    if (executablePath.empty() || !IsEntryText(executablePath) || !IsEntryText(args)) {
        return 0;
    }
    const std::string text = EntryText(executablePath, name, args);
    if (WriteEntry(SystemAutoRunFile(name), text)) {
        qCInfo(lcShell) << "log-on start entry written to" << SystemAutoRunFile(name).c_str();
    } else if (WriteEntry(UserAutoRunFile(name), text)) {
        qCInfo(lcShell) << "log-on start entry written to" << UserAutoRunFile(name).c_str();
    } else {
        qCWarning(lcShell) << "cannot write the log-on start entry"
                           << UserAutoRunFile(name).c_str();
    }
    return 0;
}

int SetAutoRun(const std::string& name, const std::string& args, int enable) {
    // An installed program is started through its launcher, which outlives upgrades.
    const std::string& launcher = g_settings.m_locations.launcher;
    return SetAutoRunFor(launcher.empty() ? platform::ExecutablePath() : launcher, name, args,
                         enable);
}
