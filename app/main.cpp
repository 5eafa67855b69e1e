#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/AlsaLog.h"
#include "app/AppLog.h"
#include "app/WardenApp.h"
#include "app/WebPasswordCommand.h"
#include "platform/RuntimeDir.h"
#include "shell/CommandLine.h"

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv, argv + argc);
    // --help and --version answer before anything needs a display.
    if (const auto answer = AnswerCommandLine(args)) {
        std::fputs(answer->out.c_str(), stdout);
        std::fputs(answer->err.c_str(), stderr);
        return answer->status;
    }
    // A log read the morning after needs the time of each line; QT_MESSAGE_PATTERN overrides.
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{category} %{type}: %{message}"));
    // Set up over ssh: no display needed, nothing else started.
    if (IsWebPasswordForm(args)) {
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
