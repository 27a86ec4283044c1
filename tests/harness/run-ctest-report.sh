#!/usr/bin/env bash
# scripts/run-ctest.sh on a small ctest project of its own: a test that fails
# once and then passes is named in the last lines, and the run still fails
# when another test fails twice; a run where all pass at once says so.
set -euo pipefail
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; echo "--- output:" >&2; cat "$WORK/out" >&2; exit 1; }

# A test that fails on its first run only, one that fails always, one that
# passes; the flaky one prints a line that reads like ctest's own outcome.
mkdir "$WORK/project"
cat > "$WORK/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(report NONE)
enable_testing()
add_test(NAME once_red COMMAND sh -c "echo 'Test Passed.'; [ -e '$WORK/ran' ] || { touch '$WORK/ran'; exit 1; }")
add_test(NAME always_red COMMAND false)
add_test(NAME green COMMAND true)
CMAKE
cmake -S "$WORK/project" -B "$WORK/build" > /dev/null

status=0
"$SOURCE/scripts/run-ctest.sh" "$WORK/build" -j 2 > "$WORK/out" 2>&1 || status=$?
[[ $status -ne 0 ]] || fail "a test that failed twice left the run green"
tail -n 3 "$WORK/out" | grep -qx 'Passed only on a second run (1):' || fail "no report in the last lines"
[[ $(tail -n 1 "$WORK/out") == '  once_red' ]] || fail "the test that passed on its second run is not named last"

rm -f "$WORK/ran"
status=0
"$SOURCE/scripts/run-ctest.sh" "$WORK/build" -R 'green|once_red' > "$WORK/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "a test that passed on its second run failed the run"
tail -n 1 "$WORK/out" | grep -qx '  once_red' || fail "the second run is not reported"

status=0
"$SOURCE/scripts/run-ctest.sh" "$WORK/build" -R green > "$WORK/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "an all-green run failed"
[[ $(tail -n 1 "$WORK/out") == 'No test needed a second run.' ]] || fail "an all-green run reports second runs"
echo "PASS"
