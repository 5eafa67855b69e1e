#!/usr/bin/env bash
# CPU a camera of Warden beside two references on the same work: Debian's motion (another
# open-source recorder, run as a black box) and an ffmpeg floor (for each camera one ffmpeg that
# decodes the stream, prints the time into 8 pictures a second and writes them as MPEG-4 AVI, all
# on one thread). Every camera is an MJPEG-over-HTTP stream served from 127.0.0.1 by ffmpeg,
# copied from a clip of testsrc2 encoded once per size, so the servers cost next to nothing.
# Warden records at 8 frames a second with its time label (face marking off, as the others mark
# none), its window shown with the cameras in a grid, or hidden behind the tray icon; motion
# takes the streams as network cameras at 25 frames a second with continuous movies and a text
# timestamp. Each program runs alone on streams of its own, first settling for a few seconds,
# then measured from /proc over the given time; the load average of the machine is printed with
# every figure, and the median of the runs at the end.
#
#   ./bench/compare_motion.sh [seconds, default 60] [runs, default 3] [cases, default all]
#
# cases, comma-separated: shown (4 x 640x480, window shown), hidden (the same, hidden in the
# tray), one (1 x 640x480), eight (8 x 640x480), hd (4 x 1280x720). With WARDEN_BEFORE set to the
# folder of another build of Warden (the program, libFacet.so and faceS_20_20.xml), that build is
# measured too in the shown and hidden cases.
#
# Needs the built program (./scripts/build.sh), and installs ffmpeg, xvfb, trayer and motion
# when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
runs=${2:-3}
cases=${3:-shown,hidden,one,eight,hd}
settle=10
base_port=18600
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

missing=()
for tool in ffmpeg Xvfb trayer motion; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        ffmpeg xvfb trayer motion fonts-dejavu-core >/dev/null
fi
[ -x build/Warden ] || { echo "build the program first: ./scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/warden-vs-motion-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# One clip a size, encoded once: what every server of that size sends, over and over.
clip() {
    local size=$1
    local file="$work/clip-$size.mkv"
    if [ ! -f "$file" ]; then
        ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -t 20 \
            -c:v mjpeg -q:v 5 "$file"
    fi
    echo "$file"
}

# Starts one server a camera on ports base+offset...; each serves one client. Their complaints
# when the client goes away at the end of a run are not news.
serve() {
    local offset=$1 cameras=$2 size=$3
    local file
    file=$(clip "$size")
    for i in $(seq 0 $((cameras - 1))); do
        ffmpeg -nostdin -loglevel error -re -stream_loop -1 -i "$file" -c copy \
            -f mpjpeg -listen 1 "http://127.0.0.1:$((base_port + offset + i))/" 2>/dev/null &
        pids+=($!)
    done
    sleep 1
}

# CPU seconds (user + system) of processes and their threads so far.
cpu_of() {
    local ticks=0
    for p in "$@"; do
        ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$p/stat")))
    done
    echo "scale=3; $ticks / $(getconf CLK_TCK)" | bc
}

# Times the threads of processes went to sleep waiting for something (a frame handed on, a
# device, the network) so far: each is a wake-up later.
sleeps_of() {
    local n=0
    for p in "$@"; do
        for s in /proc/"$p"/task/*/status; do
            n=$((n + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$s" 2>/dev/null || echo 0)))
        done
    done
    echo "$n"
}

load() {
    cut -d' ' -f1 /proc/loadavg
}

# Measures running processes: settles, then CPU over the measured seconds in cores a camera,
# the wake-ups a camera frame (25 a second) and the load average when it began and when it ended.
measure() {
    local cameras=$1
    shift
    sleep "$settle"
    local before after slept woke at
    at=$(load)
    before=$(cpu_of "$@")
    slept=$(sleeps_of "$@")
    sleep "$seconds"
    for p in "$@"; do
        if ! kill -0 "$p" 2>/dev/null; then
            echo "ended - -"
            return
        fi
    done
    after=$(cpu_of "$@")
    woke=$(sleeps_of "$@")
    echo "$(echo "scale=4; ($after - $before) / $seconds / $cameras" | bc)" \
        "$(echo "scale=1; ($woke - $slept) / $seconds / $cameras / 25" | bc)" "$at-$(load)"
}

# warden <offset> <cameras> <size> <shown|hidden> <program folder>
run_warden() {
    local offset=$1 cameras=$2 size=$3 mode=$4 from=$5
    local dir="$work/warden-$offset"
    mkdir -p "$dir/save"
    cp "$from/Warden" "$from/libFacet.so" "$from/faceS_20_20.xml" "$dir/"
    local hide=0
    [ "$mode" = hidden ] && hide=1
    {
        printf '[main]\nssdevdlg=0\nsavepath=%s/save/\nfps=8\n' "$dir"
        printf '[auto]\nrecord=1\nhide=%d\n[detect]\nface=0\n[sources]\n' "$hide"
        for i in $(seq 0 $((cameras - 1))); do
            printf 'source%d=http://127.0.0.1:%d/\n' "$i" $((base_port + offset + i))
        done
    } >"$dir/Warden.ini"
    # This runs in a subshell (its output is the figure), so it ends what it started itself.
    # Xvfb picks a free display itself: another program's display must never be borrowed.
    Xvfb -displayfd 5 -screen 0 1280x1024x24 5>"$dir/display" >/dev/null 2>&1 &
    local xvfb=$!
    for _ in $(seq 100); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    local display
    display=":$(head -n 1 "$dir/display")"
    local tray=""
    if [ "$mode" = hidden ]; then
        DISPLAY=$display trayer --edge top --align right --widthtype request >/dev/null 2>&1 &
        tray=$!
        sleep 1
    fi
    DISPLAY=$display XDG_CONFIG_HOME="$dir/config" "$dir/Warden" /auto 2>"$dir/log" &
    local pid=$!
    measure "$cameras" "$pid"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    [ -n "$tray" ] && kill "$tray" 2>/dev/null
    kill "$xvfb" 2>/dev/null || true
}

run_motion() {
    local offset=$1 cameras=$2 size=$3
    local dir="$work/motion-$offset"
    mkdir -p "$dir/movies"
    {
        printf 'daemon off\nsetup_mode off\nlog_level 4\nlog_file %s/motion.log\n' "$dir"
        printf 'target_dir %s/movies\nwidth %s\nheight %s\nframerate 25\n' "$dir" \
            "${size%x*}" "${size#*x}"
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
    measure "$cameras" "$pid"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
}

# The floor: per camera, decoding every picture, the time printed into 8 pictures a second in
# red at the bottom right, MPEG-4 (XVID) at the quantiser Warden uses, into an AVI; one thread.
run_floor() {
    local offset=$1 cameras=$2 size=$3
    local dir="$work/floor-$offset"
    mkdir -p "$dir"
    local fontsize=$((${size#*x} / 30))
    local floor_pids=()
    for i in $(seq 0 $((cameras - 1))); do
        ffmpeg -nostdin -loglevel error -threads 1 -i "http://127.0.0.1:$((base_port + offset + i))/" \
            -filter_threads 1 \
            -vf "fps=8,drawtext=fontfile=$font:text='%{localtime}':fontsize=$fontsize:fontcolor=red:x=w-tw-2:y=h-th-2" \
            -threads 1 -c:v mpeg4 -vtag XVID -q:v 4 -f avi "$dir/camera$i.avi" 2>/dev/null &
        floor_pids+=($!)
    done
    measure "$cameras" "${floor_pids[@]}"
    for p in "${floor_pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done
    for p in "${floor_pids[@]}"; do wait "$p" 2>/dev/null || true; done
}

declare -A figures
offset=0
# measure_case <name> <program> <cameras> <size> [mode] [folder]
measure_case() {
    local name=$1 program=$2 cameras=$3 size=$4 mode=${5:-shown} from=${6:-build}
    offset=$((offset + 10))
    serve "$offset" "$cameras" "$size"
    local result
    case "$program" in
        motion) result=$(run_motion "$offset" "$cameras" "$size") ;;
        floor) result=$(run_floor "$offset" "$cameras" "$size") ;;
        *) result=$(run_warden "$offset" "$cameras" "$size" "$mode" "$from") ;;
    esac
    local cpu wakeups at
    read -r cpu wakeups at <<<"$result"
    if [ "$cpu" = ended ]; then
        printf '  %-8s %-14s ended before the measurement did: no figure\n' "$name" "$program"
        return
    fi
    printf '  %-8s %-14s %s cores a camera, %s wake-ups a camera frame (load %s)\n' "$name" \
        "$program" "$cpu" "$wakeups" "$at"
    figures["$name/$program"]+="$cpu "
}

has() {
    [[ ",$cases," == *",$1,"* ]]
}

echo "CPU a camera (cores), ${seconds} s a measurement after ${settle} s, $runs runs"
for r in $(seq 1 "$runs"); do
    echo "run $r"
    if has shown; then
        measure_case shown warden 4 640x480
        [ -n "${WARDEN_BEFORE:-}" ] && measure_case shown warden-before 4 640x480 shown \
            "$WARDEN_BEFORE"
        measure_case shown motion 4 640x480
        measure_case shown floor 4 640x480
    fi
    if has hidden; then
        measure_case hidden warden 4 640x480 hidden
        [ -n "${WARDEN_BEFORE:-}" ] && measure_case hidden warden-before 4 640x480 hidden \
            "$WARDEN_BEFORE"
    fi
    if has one; then
        measure_case one warden 1 640x480
        measure_case one motion 1 640x480
        measure_case one floor 1 640x480
    fi
    if has eight; then
        measure_case eight warden 8 640x480
        measure_case eight motion 8 640x480
        measure_case eight floor 8 640x480
    fi
    if has hd; then
        measure_case hd warden 4 1280x720
        measure_case hd motion 4 1280x720
        measure_case hd floor 4 1280x720
    fi
done

median() {
    tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

echo "medians (cores a camera):"
for name in shown hidden one eight hd; do
    has "$name" || continue
    line="  $name:"
    for program in warden warden-before motion floor; do
        [ -n "${figures[$name/$program]:-}" ] || continue
        line+=" $program $(echo "${figures[$name/$program]}" | median)"
    done
    echo "$line"
done
ratio() {
    echo "scale=2; $1 / $2" | bc
}
if has shown && [ -n "${figures[shown/motion]:-}" ]; then
    motion_median=$(echo "${figures[shown/motion]}" | median)
    echo "  window shown: warden at $(ratio "$(echo "${figures[shown/warden]}" | median)" \
        "$motion_median") x motion's"
    if has hidden; then
        echo "  hidden in the tray: warden at $(ratio "$(echo "${figures[hidden/warden]}" | median)" \
            "$motion_median") x motion's (window shown)"
    fi
fi
