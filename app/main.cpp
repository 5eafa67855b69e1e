#include <QApplication>

#include "app/CommandLine.h"
#include "app/WardenApp.h"

int main(int argc, char* argv[]) {
    QApplication qtApp(argc, argv);
    CWardenApp app;
    app.InitInstance(ProcessArguments());
    return 0;
}
