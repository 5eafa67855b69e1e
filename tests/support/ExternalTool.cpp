#include "ExternalTool.h"

#include <QProcess>

ToolResult RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    // A modifier makes QProcess fork instead of sharing this process's memory with the child
    // until it runs the tool (vfork), which race checkers cannot follow.
    process.setChildProcessModifier([] {});
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(10000)) {
        return result;
    }
    result.finished =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}
