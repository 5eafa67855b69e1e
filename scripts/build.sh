#!/usr/bin/env bash
# Configures and builds the program into build/ (the program directory).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja
cmake --build build
