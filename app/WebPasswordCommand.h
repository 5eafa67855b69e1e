#pragma once

#include <cstdio>

// `warden --web-password`: reads a new password for the web page from `input` (asked twice
// without echo when it is a terminal, else its first line), stores only the password's hash in
// the settings file and returns the process's exit status. Needs no display.
int RunWebPasswordCommand(int input, std::FILE* out, std::FILE* err);
