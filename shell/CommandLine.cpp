#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QStringList>

#include "platform/Text.h"

bool EqualsIgnoreCase(const std::string& a, const char* b) {
    return platform::EqualsIgnoreCaseAscii(a, b);
}

CommandLineForm ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineForm form;
    if (args.size() >= 3 && EqualsIgnoreCase(args[1], "delete")) {
        form.kind = CommandLineForm::kDelete;
        form.deletePath = args[2];
    } else if (args.size() >= 2 && EqualsIgnoreCase(args[1], "/auto")) {
        form.kind = CommandLineForm::kAuto;
    }
    return form;
}

bool IsTaskForm(const std::vector<std::string>& args) {
    return args.size() >= 2 && EqualsIgnoreCase(args[1], "task");
}

std::vector<std::string> ProcessArguments() {
    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments()) {
        args.push_back(a.toStdString());
    }
    return args;
}
