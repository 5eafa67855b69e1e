#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev
    libopencv-dev opencv-data
    libv4l-dev v4l-utils
    libsqlite3-dev sqlite3
    libtinyxml-dev
    libcurl4-openssl-dev
    libasound2-dev
    libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon
    libgtest-dev libgmock-dev fuse3 libfuse3-dev
    xvfb xauth x11-apps x11-utils imagemagick
    openbox trayer
    fonts-noto-cjk qt6-translations-l10n
    ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    desktop-file-utils xdg-utils libglib2.0-bin
    appstream xdotool dpkg-dev lintian
    libmicrohttpd-dev libgnutls28-dev libsodium-dev
    chromium chromium-driver
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
