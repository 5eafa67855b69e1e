#!/usr/bin/env bash
# Builds the monitoring engine's and the main window's tests under ThreadSanitizer into
# build-tsan/ and runs them; any data race it reports fails the run.
#
# Under ThreadSanitizer everything runs five to fifteen times slower, so tests that count frames
# against the clock may miss their marks there; the normal test run checks the behaviour, this
# one only what ThreadSanitizer reports (exit code 66).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-tsan -G Ninja -DWARDEN_SANITIZE=thread
cmake --build build-tsan --target test_monitor test_ui
cd build-tsan/tests
# Qt and the other system libraries are not built with ThreadSanitizer; tests/tsan.supp names the
# reports that arise inside them alone. Tests start tools (mount, sqlite3, ffprobe) from threaded
# processes: the children may run.
export TSAN_OPTIONS="exitcode=66 history_size=4 die_after_fork=0 suppressions=$PWD/../../tests/tsan.supp"
export QT_QPA_PLATFORM=offscreen
export WARDEN_TEST_DATA="$PWD/../../tests/data"
# Face detection is OpenCV's own single-threaded work and takes minutes a frame-counting test
# under ThreadSanitizer; the face worker's threads are covered by the normal run.
export GTEST_FILTER="-FaceCaptureTest.*:FaceDetectTest.*"
races=0
for suite in test_monitor test_ui; do
    rc=0
    timeout 2400 "./$suite" --gtest_brief=1 >"$suite.tsan.log" 2>&1 || rc=$?
    reports=$(grep -c "WARNING: ThreadSanitizer" "$suite.tsan.log" || true)
    echo "$suite under ThreadSanitizer: exit $rc, $reports reports"
    if [ "$rc" -eq 66 ] || [ "$reports" -gt 0 ] || [ "$rc" -eq 124 ] || [ "$rc" -gt 128 ]; then
        grep -A40 "WARNING: ThreadSanitizer" "$suite.tsan.log" | head -400 || tail -50 "$suite.tsan.log"
        races=1
    fi
done
if [ "$races" -ne 0 ]; then
    echo "ThreadSanitizer: 0 passed, 1 failed"
    exit 1
fi
echo "ThreadSanitizer: 1 passed, 0 failed"
