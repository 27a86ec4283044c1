#!/usr/bin/env bash
# Runs ctest in a build folder and gives a failing test a second run: a test
# fails the run only when it fails twice. Every test that passed only on its
# second run is named in the last lines of the output, so a test that fails
# now and then is seen, not hidden by its retry.
#   run-ctest.sh <build folder> [ctest options...]
# Exits with ctest's status.
set -uo pipefail

BUILD=$1
shift
LOG=$BUILD/Testing/Temporary/LastTest.log
rm -f "$LOG"

ctest --test-dir "$BUILD" --repeat until-pass:2 "$@"
status=$?

# LastTest.log holds one block per run of a test: "<i>/<n> Testing: <name>",
# its output, "Test time = …", then "Test Passed." or "Test Failed.". The
# output sits between "Output:" and "<end of output>", so a test's own lines
# are never taken for an outcome.
if [[ -f $LOG ]]; then
  mapfile -t second < <(awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); inOutput = 0; next }
    /^Output:$/ { inOutput = 1; next }
    /^<end of output>$/ { inOutput = 0; next }
    !inOutput && name != "" && /^Test (Passed|Failed|Timeout|Not Run)/ {
      if ($0 ~ /^Test Passed/) { if (failed[name]) print name }
      else failed[name] = 1
      name = ""
    }' "$LOG" | sort -u)
  # Also kept beside the log, for a caller that prints more after this.
  {
    echo
    if ((${#second[@]})); then
      echo "Passed only on a second run (${#second[@]}):"
      printf '  %s\n' "${second[@]}"
    else
      echo "No test needed a second run."
    fi
  } | tee "$BUILD/Testing/second-runs.txt"
fi
exit $status
