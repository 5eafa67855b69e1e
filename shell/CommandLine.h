#pragma once

#include <string>
#include <vector>

// What the first command-line argument asks for.
struct CommandLineForm {
    enum Kind { kNormal, kDelete, kAuto } kind = kNormal;
    std::string deletePath;  // for kDelete
};

// Reads the "delete <path>" and "/auto" forms (first argument only, any letter case).
CommandLineForm ParseCommandLine(const std::vector<std::string>& args);

// True when the first argument is "task" in any letter case.
bool IsTaskForm(const std::vector<std::string>& args);

// The process's arguments, argument 0 being the program.
std::vector<std::string> ProcessArguments();

bool EqualsIgnoreCase(const std::string& a, const char* b);
