#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/UniqueFd.h"

// Starts outside programs for the tests with posix_spawn, never QProcess: once QProcess has
// started a child, ThreadSanitizer no longer sees the starting thread's locks and reports races
// between accesses under one lock in every later test of the process.

// A pipe whose ends close themselves, both closed on exec.
struct Pipe {
    platform::UniqueFd read;
    platform::UniqueFd write;
    bool Make();
};

// The descriptors a started program gets as its standard input, output and errors; -1 leaves it
// this process's own.
struct ChildStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts words[0], found on PATH, with the rest as its arguments and SIGPIPE at its default;
// its process id, or -1 when it could not be started.
pid_t SpawnProgram(const std::vector<std::string>& words, const ChildStreams& streams);
