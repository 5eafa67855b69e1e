#!/usr/bin/env bash
# Sets everything up, builds and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
cd build
exec ctest --output-on-failure --timeout 900 "$@"
