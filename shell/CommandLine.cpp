#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <string_view>

#include "platform/Text.h"

namespace {

constexpr std::string_view kAutoOption = "--auto";
constexpr std::string_view kWebPasswordOption = "--web-password";

bool IsDeleteForm(const std::vector<std::string>& args) {
    return args.size() >= 3 && EqualsIgnoreCase(args[1], "delete");
}

// Qt's options that QApplication takes out of the command line itself, with how many words
// follow each.
struct QtOption {
    std::string_view name;
    int values;
};
constexpr QtOption kQtOptions[] = {
    {"platform", 1},
    {"platformpluginpath", 1},
    {"platformtheme", 1},
    {"plugin", 1},
    {"qwindowgeometry", 1},
    {"qwindowicon", 1},
    {"qwindowtitle", 1},
    {"session", 1},
    {"display", 1},
    {"geometry", 1},
    {"style", 1},
    {"stylesheet", 1},
    {"reverse", 0},
    {"widgetcount", 0},
    {"nograb", 0},
    {"dograb", 0},
    {"sync", 0},
};

// How many words a Qt option takes with it (itself included), or none for another word.
std::optional<size_t> QtOptionLength(std::string_view arg) {
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    if (arg.starts_with("qmljsdebugger=")) {
        return 1;
    }
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    for (const QtOption& option : kQtOptions) {
        if (option.name == name) {
            return equals == std::string_view::npos ? 1 + option.values : 1;
        }
    }
    return std::nullopt;
}

std::string ProgramName(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) {
        return "warden";
    }
    const size_t slash = args[0].rfind('/');
    return slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
}

std::string Usage(const std::string& program) {
    const std::string indent(program.size() + 7, ' ');
    return "Usage: " + program + " [--auto | /auto] [task]\n" + indent + "delete FILE\n" + indent +
           "--web-password\n" + indent +
           "--help | --version\n"
           "\n"
           "Shows the computer's cameras and network cameras live and records them.\n"
           "\n"
           "  --auto, /auto  started at log-on: with [auto] record=1 in Warden.ini, monitoring\n"
           "                 starts at once without asking for the cameras\n"
           "  task           confirm the camera selection at once, every camera selected\n"
           "  delete FILE    delete FILE in the background (again every second while that\n"
           "                 fails), then start as usual\n"
           "  --web-password read a new password for the web page from standard input,\n"
           "                 store only its hash in Warden.ini and exit\n"
           "  -h, --help     print this help and exit\n"
           "  --version      print the version and exit\n"
           "\n"
           "Qt's own options (-platform, -style, -display, ...) are accepted as well.\n"
           "Cameras, network cameras and video files are chosen in the program's camera\n"
           "selection dialog; settings are kept in Warden.ini (see warden(1)).\n";
}

}  // namespace

bool EqualsIgnoreCase(const std::string& a, const char* b) {
    return platform::EqualsIgnoreCaseAscii(a, b);
}

CommandLineForm ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineForm form;
    if (IsDeleteForm(args)) {
        form.kind = CommandLineForm::kDelete;
        form.deletePath = args[2];
    } else if (args.size() >= 2 && EqualsIgnoreCase(args[1], "/auto")) {
        form.kind = CommandLineForm::kAuto;
    } else {
        const auto end = std::find(args.begin() + std::min<size_t>(args.size(), 1), args.end(),
                                   std::string("--"));
        if (std::find(args.begin() + std::min<size_t>(args.size(), 1), end, kAutoOption) != end) {
            form.kind = CommandLineForm::kAuto;
        }
    }
    return form;
}

bool IsWebPasswordForm(const std::vector<std::string>& args) {
    if (IsDeleteForm(args)) {
        return false;
    }
    const auto end =
        std::find(args.begin() + std::min<size_t>(args.size(), 1), args.end(), std::string("--"));
    return std::find(args.begin() + std::min<size_t>(args.size(), 1), end, kWebPasswordOption) !=
           end;
}

bool IsTaskForm(const std::vector<std::string>& args) {
    return args.size() >= 2 && EqualsIgnoreCase(args[1], "task");
}

std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args) {
    if (IsDeleteForm(args)) {
        return std::nullopt;
    }
    const std::string program = ProgramName(args);
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            break;
        }
        if (arg == "-h" || arg == "--help") {
            return CommandLineAnswer{0, Usage(program), {}};
        }
        if (arg == "--version") {
            return CommandLineAnswer{0, "Warden " WARDEN_VERSION "\n", {}};
        }
        if (arg.size() < 2 || arg.front() != '-' || arg == kAutoOption ||
            arg == kWebPasswordOption) {
            continue;
        }
        if (const auto length = QtOptionLength(arg)) {
            i += *length - 1;
            continue;
        }
        return CommandLineAnswer{
            2, {}, program + ": unknown option '" + arg + "'\n\n" + Usage(program)};
    }
    return std::nullopt;
}

std::vector<std::string> ProcessArguments() {
    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments()) {
        args.push_back(a.toStdString());
    }
    return args;
}
