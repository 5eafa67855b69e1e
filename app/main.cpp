#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/AlsaLog.h"
#include "app/AppLog.h"
#include "app/WebPasswordCommand.h"
#include "app/WardenApp.h"
#include "platform/RuntimeDir.h"
#include "shell/CommandLine.h"

int main(int argc, char* argv[]) {
    // A log read the morning after needs the time of each line; QT_MESSAGE_PATTERN overrides.
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{category} %{type}: %{message}"));
    // Set up over ssh: no display needed, nothing else started.
    if (argc == 2 && std::strcmp(argv[1], "--web-password") == 0) {
        return RunWebPasswordCommand(STDIN_FILENO, stdout, stderr);
    }
    const std::string runtimeDir = platform::UseFallbackRuntimeDir();
    QApplication qtApp(argc, argv);
    if (!runtimeDir.empty()) {
        qCDebug(lcApp) << "XDG_RUNTIME_DIR was not set; using" << runtimeDir.c_str();
    }
    RouteAlsaMessagesToLog();
    CWardenApp app;
    app.InitInstance(ProcessArguments());
    return 0;
}
