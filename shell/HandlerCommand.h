#pragma once

#include <optional>
#include <string>
#include <vector>

// What a desktop entry says about the application that opens a document.
struct HandlerEntry {
    std::string filePath;  // the desktop file, for %k
    std::string exec;      // its Exec value, string escapes already undone
    std::string name;      // Name, for %c
    std::string icon;      // Icon, for %i
};

// The argument vector that opens `target` with the handler. The first of %u, %U, %f, %F takes
// the place of the document: the target, as one argument, joined to whatever preceded the code
// within its argument; the rest of the line after the code is dropped. Without such a code the
// target is appended. %% is a literal '%'; %c, %k and %i expand; other codes vanish. Nothing when
// the Exec value is empty or cannot be split.
std::optional<std::vector<std::string>> HandlerCommandFor(const HandlerEntry& entry,
                                                          const std::string& target);
