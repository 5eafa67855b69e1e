#!/usr/bin/env bash
# On a machine without a V4L2 capture device, makes the built-in test pattern available as a
# camera: when build/Warden.ini has no [sources] section, appends one with source0=testpattern.
# An existing [sources] section or any other setting is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
ini=${1:-build/Warden.ini}

# True when the node's own capabilities (not the whole device's) include video capture.
is_capture_node() {
    local dev=$1
    if command -v v4l2-ctl >/dev/null 2>&1; then
        v4l2-ctl -d "$dev" --info 2>/dev/null | awk '
            /Device Caps/ { inside = 1; next }
            inside && /^\t\t/ { if ($0 ~ /^\t\tVideo Capture$/) found = 1; next }
            inside { inside = 0 }
            END { exit !found }'
        return
    fi
    if command -v udevadm >/dev/null 2>&1; then
        udevadm info -q property -n "$dev" 2>/dev/null | grep -q '^ID_V4L_CAPABILITIES=.*:capture:'
        return
    fi
    # Without a way to ask, a video node counts as a camera.
    return 0
}

has_capture_device() {
    local dev
    for dev in /dev/video*; do
        [ -c "$dev" ] || continue
        if is_capture_node "$dev"; then
            return 0
        fi
    done
    return 1
}

if has_capture_device; then
    exit 0
fi
if [ -f "$ini" ] && grep -qiE '^[[:space:]]*\[[[:space:]]*sources[[:space:]]*\][[:space:]]*$' "$ini"; then
    exit 0
fi

mkdir -p "$(dirname "$ini")"
tmp=$(mktemp "$ini.XXXXXX")
trap 'rm -f "$tmp"' EXIT
if [ -f "$ini" ]; then
    cat "$ini" >"$tmp"
    # Keep the last line of the old file a line of its own.
    if [ -s "$tmp" ] && [ "$(tail -c 1 "$tmp" | od -An -c | tr -d ' ')" != '\n' ]; then
        printf '\n' >>"$tmp"
    fi
    chmod --reference="$ini" "$tmp"
else
    chmod 644 "$tmp"
fi
printf '[sources]\nsource0=testpattern\n' >>"$tmp"
mv "$tmp" "$ini"
trap - EXIT
echo "No camera found: added the test pattern to $ini ([sources] source0=testpattern)."
