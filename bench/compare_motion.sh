#!/usr/bin/env bash
# CPU a camera of Warden and of Debian's motion (another open-source recorder) on the same work:
# four MJPEG-over-HTTP streams of 640x480 at 25 frames a second, served from 127.0.0.1 by
# ffmpeg. Warden records them at 8 frames a second in a 2x2 grid with its time label (face
# marking off, as motion marks none); motion takes them as network cameras at 25 frames a second
# with continuous movies and a text timestamp. Each program runs alone on streams of its own,
# first settling for a few seconds, then measured from /proc over the given time.
#
#   ./bench/compare_motion.sh [seconds, default 60] [runs, default 1]
#
# Needs the built program (./scripts/build.sh), and installs ffmpeg, xvfb and motion when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
runs=${2:-1}
settle=10
cameras=4
base_port=18600

for tool in ffmpeg Xvfb motion; do
    if ! command -v "$tool" >/dev/null; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            ffmpeg xvfb motion >/dev/null
        break
    fi
done
[ -x build/Warden ] || { echo "build the program first: ./scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/warden-vs-motion-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts one ffmpeg server per camera on ports base+offset..; each serves one client. Their
# complaints when the client goes away at the end of a run are not news.
serve() {
    local offset=$1
    for i in $(seq 0 $((cameras - 1))); do
        ffmpeg -nostdin -loglevel error -re -f lavfi -i "testsrc2=size=640x480:rate=25" \
            -f mpjpeg -q:v 5 -listen 1 "http://127.0.0.1:$((base_port + offset + i))/" \
            2>/dev/null &
        pids+=($!)
    done
    sleep 1
}

# CPU seconds (user + system) of a process and its threads so far.
cpu_of() {
    local ticks
    ticks=$(awk '{print $14 + $15}' "/proc/$1/stat")
    echo "scale=3; $ticks / $(getconf CLK_TCK)" | bc
}

# Measures a running process: settles, then CPU over the measured seconds, in cores a camera.
measure() {
    local pid=$1
    sleep "$settle"
    local before after
    before=$(cpu_of "$pid")
    sleep "$seconds"
    after=$(cpu_of "$pid")
    echo "scale=4; ($after - $before) / $seconds / $cameras" | bc
}

run_warden() {
    local offset=$1
    local dir="$work/warden-$offset"
    mkdir -p "$dir/save"
    cp build/Warden build/libFacet.so build/faceS_20_20.xml "$dir/"
    {
        printf '[main]\nssdevdlg=0\nsavepath=%s/save/\nfps=8\nrow=2\ncol=2\n' "$dir"
        printf '[auto]\nrecord=1\nhide=0\n[detect]\nface=0\n[sources]\n'
        for i in $(seq 0 $((cameras - 1))); do
            printf 'source%d=http://127.0.0.1:%d/\n' "$i" $((base_port + offset + i))
        done
    } >"$dir/Warden.ini"
    local display=":$((90 + offset / 10))"
    # This runs in a subshell (its output is the figure), so it ends what it started itself.
    Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    DISPLAY=$display XDG_CONFIG_HOME="$dir/config" "$dir/Warden" /auto 2>"$dir/log" &
    local pid=$!
    measure "$pid"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}

run_motion() {
    local offset=$1
    local dir="$work/motion-$offset"
    mkdir -p "$dir/movies"
    {
        printf 'daemon off\nsetup_mode off\nlog_level 4\nlog_file %s/motion.log\n' "$dir"
        printf 'target_dir %s/movies\nwidth 640\nheight 480\nframerate 25\n' "$dir"
        printf 'text_right %%Y-%%m-%%d %%T\nemulate_motion on\nmovie_output on\n'
        printf 'picture_output off\nwebcontrol_port 0\nstream_port 0\n'
        for i in $(seq 0 $((cameras - 1))); do
            printf 'netcam_url http://127.0.0.1:%d/\ncamera_id %d\n' \
                $((base_port + offset + i)) $((i + 1)) >"$dir/camera$i.conf"
            printf 'camera %s/camera%d.conf\n' "$dir" "$i"
        done
    } >"$dir/motion.conf"
    motion -n -c "$dir/motion.conf" >/dev/null 2>&1 &
    local pid=$!
    measure "$pid"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
}

echo "CPU a camera (cores), 4 cameras of 640x480 at 25 fps, ${seconds} s a run after ${settle} s"
for r in $(seq 1 "$runs"); do
    serve $((r * 20))
    warden=$(run_warden $((r * 20)))
    serve $((r * 20 + 10))
    motion_cpu=$(run_motion $((r * 20 + 10)))
    printf 'run %d: warden %s, motion %s\n' "$r" "$warden" "$motion_cpu"
done
