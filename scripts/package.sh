#!/usr/bin/env bash
# Builds the Debian package build/warden_<version>_<arch>.deb from build/ (configured and built
# as far as the package needs), shows its control data and checks it with lintian when that is
# installed. Install it with: sudo apt-get install ./build/warden_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja
cmake --build build --target Warden Facet warden_program_files warden_package_files
cd build
rm -f warden_*.deb
cpack -G DEB
deb=$(ls warden_*.deb)
dpkg-deb --info "$deb"
if command -v lintian >/dev/null 2>&1; then
    # Errors fail the script; warnings are listed.
    lintian --fail-on error "$deb"
else
    echo "lintian is not installed: the package was not checked"
fi
echo "Built build/$deb"
