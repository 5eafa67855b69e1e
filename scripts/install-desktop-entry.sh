#!/usr/bin/env bash
# Puts Warden into the desktop's application menu (for this user), pointing at build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh warden_program
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
install -m 0644 build/Warden.desktop "$apps/Warden.desktop"
echo "Installed $apps/Warden.desktop"
