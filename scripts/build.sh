#!/usr/bin/env bash
# Configures and builds into build/ (the program directory): the targets named as arguments
# (warden_program: the program and the files beside it), or everything, tests included.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja
if [ $# -gt 0 ]; then
    cmake --build build --target "$@"
else
    cmake --build build
fi
