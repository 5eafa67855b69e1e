#!/usr/bin/env bash
# Sets everything up, builds and starts Warden. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh warden_program
./scripts/ensure-camera.sh
exec ./build/Warden "$@"
