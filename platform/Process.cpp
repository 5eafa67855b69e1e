/*
 * Runs other programs through QProcess from an argument vector whose first element names the
 * program. One function lets the child run on by itself; the other spends a single deadline on
 * both start and finish, and hands back the output only after an exit with status 0.
 */
#include "platform/Process.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

// Starts at index 1 because QProcess takes the program separately: {"ls", "-l"} gives {"-l"}.
QStringList ToArguments(const std::vector<std::string>& argv) {
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) {
        args << QString::fromStdString(argv[i]);
    }
    return args;
}

// QProcess takes a negative wait as no limit at all, so the result is kept at zero or above.
int RemainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

bool StartDetachedProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) {
        return false;
    }
    return QProcess::startDetached(QString::fromStdString(argv[0]), ToArguments(argv));
}

std::optional<std::string> RunProcessForOutput(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds timeout) {
    if (argv.empty() || argv[0].empty()) {
        return std::nullopt;
    }
    const QDeadlineTimer deadline(timeout.count());
    QProcess process;
    process.setProgram(QString::fromStdString(argv[0]));
    process.setArguments(ToArguments(argv));
    // With the null device as input, a child that reads its input meets end of file at once
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(RemainingMs(deadline))) {
        return std::nullopt;
    }
    if (!process.waitForFinished(RemainingMs(deadline))) {
        process.kill();
        // The short second wait lets the killed child be reaped before the QProcess object is
        // destroyed.
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput().toStdString();
}

}  // namespace platform
