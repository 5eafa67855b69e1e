#!/usr/bin/env bash
# Builds the monitoring engine's and the main window's tests under ThreadSanitizer into
# build-tsan/ and runs them; any data race it reports fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-tsan -G Ninja -DWARDEN_SANITIZE=thread
cmake --build build-tsan --target test_monitor test_ui
cd build-tsan
# Qt and the other system libraries are not built with ThreadSanitizer; tests/tsan.supp names
# the reports that arise inside them alone.
# Tests start tools (mount, sqlite3, ffprobe) from threaded processes: let the children run.
export TSAN_OPTIONS="exitcode=66 history_size=4 die_after_fork=0 suppressions=$PWD/../tests/tsan.supp"
exec ctest -R '^(monitor|ui)$' --output-on-failure --timeout 2400 "$@"
