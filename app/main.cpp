#include <QApplication>

#include "app/WardenApp.h"
#include "shell/CommandLine.h"

int main(int argc, char* argv[]) {
    QApplication qtApp(argc, argv);
    CWardenApp app;
    app.InitInstance(ProcessArguments());
    return 0;
}
