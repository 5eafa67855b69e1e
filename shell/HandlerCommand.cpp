#include "shell/HandlerCommand.h"

#include "platform/DesktopEntry.h"

namespace {

bool IsDocumentCode(char code) {
    return code == 'u' || code == 'U' || code == 'f' || code == 'F';
}

}  // namespace

std::optional<std::vector<std::string>> HandlerCommandFor(const HandlerEntry& entry,
                                                          const std::string& target) {
    const auto args = platform::desktop::SplitExec(entry.exec);
    if (!args || args->empty()) {
        return std::nullopt;
    }
    std::vector<std::string> argv;
    for (const std::string& arg : *args) {
        if (arg == "%i") {
            if (!entry.icon.empty()) {
                argv.push_back("--icon");
                argv.push_back(entry.icon);
            }
            continue;
        }
        std::string out;
        bool sawCode = false;
        for (size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%' || i + 1 == arg.size()) {
                out += arg[i];
                continue;
            }
            const char code = arg[++i];
            if (IsDocumentCode(code)) {
                argv.push_back(out + target);
                return argv;
            }
            sawCode = true;
            if (code == '%') {
                out += '%';
            } else if (code == 'c') {
                out += entry.name;
            } else if (code == 'k') {
                out += entry.filePath;
            }
        }
        // An argument that was nothing but codes expanding to nothing is dropped.
        if (!out.empty() || !sawCode) {
            argv.push_back(std::move(out));
        }
    }
    argv.push_back(target);
    return argv;
}
