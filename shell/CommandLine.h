#pragma once

#include <optional>
#include <string>
#include <vector>

// What the first command-line argument asks for.
struct CommandLineForm {
    enum Kind { kNormal, kDelete, kAuto } kind = kNormal;
    std::string deletePath;  // for kDelete
};

// Reads the "delete <path>" and "/auto" forms (first argument only, any letter case); "--auto"
// anywhere does what "/auto" does, except after "delete <path>", which reads nothing further.
CommandLineForm ParseCommandLine(const std::vector<std::string>& args);

// True when "--web-password" asks for the web page's password to be set, and nothing else.
bool IsWebPasswordForm(const std::vector<std::string>& args);

// True when the first argument is "task" in any letter case.
bool IsTaskForm(const std::vector<std::string>& args);

// What the program prints, and the status it ends with, when the command line is answered
// without starting: --help or -h (the usage, status 0), --version (status 0), or an option
// it does not know (the usage on standard error, status 2).
struct CommandLineAnswer {
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// Answers the command line before anything else is made, so it needs no display; none when
// the program is to start. Qt's own options (-platform, -style, -display, ...) are left to Qt;
// after "delete <path>" and after "--" nothing is taken for an option.
std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args);

// The process's arguments, argument 0 being the program.
std::vector<std::string> ProcessArguments();

bool EqualsIgnoreCase(const std::string& a, const char* b);
