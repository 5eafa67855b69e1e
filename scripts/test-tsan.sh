#!/usr/bin/env bash
# Builds the monitoring engine's, the recordings library's, the main window's and the web page's
# tests under ThreadSanitizer into build-tsan/ and runs them; any data race it reports fails the
# run.
#
# Under ThreadSanitizer everything runs five to fifteen times slower, so tests that count frames
# against the clock may miss their marks there; the normal test run checks the behaviour, this
# one what ThreadSanitizer reports, crashes and hangs. Each test suite runs in a process of its
# own, so a report names the suite that drew it. Tests start outside programs with posix_spawn:
# once Qt's QProcess has started a child, ThreadSanitizer no longer sees the starting thread's
# locks and reports races between accesses under one lock.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-tsan -G Ninja -DWARDEN_SANITIZE=thread
cmake --build build-tsan --target test_monitor test_recordings test_ui test_web
cd build-tsan/tests
# Qt and the other system libraries are not built with ThreadSanitizer; tests/tsan.supp names the
# reports that arise inside them alone. Tests start tools (mount, sqlite3, ffprobe) from threaded
# processes: the children may run.
export TSAN_OPTIONS="exitcode=66 history_size=4 die_after_fork=0 suppressions=$PWD/../../tests/tsan.supp"
export QT_QPA_PLATFORM=offscreen
export WARDEN_TEST_DATA="$PWD/../../tests/data"
passed=0
failed=0
for program in test_monitor test_recordings test_ui test_web; do
    # Face detection is OpenCV's own single-threaded work and takes minutes a frame-counting test
    # under ThreadSanitizer; the face worker's threads are covered by the normal run.
    suites=$("./$program" --gtest_list_tests | grep -v '^ ' | sed 's/\.$//' | grep -v -e '^Face' ||
        true)
    for suite in $suites; do
        log="$program.$(echo "$suite" | tr '/' '_').tsan.log"
        rc=0
        timeout 900 "./$program" --gtest_brief=1 --gtest_filter="$suite.*" >"$log" 2>&1 || rc=$?
        reports=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
        if [ "$rc" -eq 66 ] || [ "$reports" -gt 0 ] || [ "$rc" -eq 124 ] || [ "$rc" -gt 128 ]; then
            echo "$program $suite: exit $rc, $reports ThreadSanitizer reports"
            grep -A40 "WARNING: ThreadSanitizer" "$log" | head -200 || tail -50 "$log"
            failed=$((failed + 1))
        else
            echo "$program $suite: no ThreadSanitizer report"
            passed=$((passed + 1))
        fi
    done
done
echo "Left out under ThreadSanitizer: FaceCaptureTest, FaceDetectTest"
echo "ThreadSanitizer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
