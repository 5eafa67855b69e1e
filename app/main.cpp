#include <QApplication>

#include "app/WardenApp.h"
#include "shell/CommandLine.h"

int main(int argc, char* argv[]) {
    // A log read the morning after needs the time of each line; QT_MESSAGE_PATTERN overrides.
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{category} %{type}: %{message}"));
    QApplication qtApp(argc, argv);
    CWardenApp app;
    app.InitInstance(ProcessArguments());
    return 0;
}
