#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, each under test
# services of its own (see vz_add_test_entry), side by side. Options:
#   --sanitize   build and run under AddressSanitizer + UndefinedBehaviorSanitizer
#   -R <regex>   run only the matching tests (passed to ctest)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build
CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOZOZODOD_WERROR=ON)
CTEST_ARGS=()
while (($#)); do
  case $1 in
    --sanitize) BUILD=build-sanitize; CMAKE_ARGS+=("-DVOZOZODOD_SANITIZE=address;undefined" -DCMAKE_BUILD_TYPE=Debug) ;;
    -R) CTEST_ARGS+=(-R "$2"); shift ;;
    *) echo "usage: $0 [--sanitize] [-R regex]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/install-deps.sh --test
cmake -S . -B "$BUILD" -G Ninja "${CMAKE_ARGS[@]}"
cmake --build "$BUILD" -j "$(nproc)"

if [[ $BUILD == build-sanitize ]]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
# Every ctest entry starts the services it needs for itself, so ctest runs
# them directly. A test that fails is run once more and fails the run only
# if it fails again; every test that needed its second run is named in the
# last lines (see scripts/run-ctest.sh and CONTRIBUTING.md, Tests).
scripts/run-ctest.sh "$BUILD" --output-on-failure -j "$(nproc)" "${CTEST_ARGS[@]}"
if [[ ${#CTEST_ARGS[@]} -eq 0 && -x scripts/run-fuzzers.sh ]]; then
  scripts/run-fuzzers.sh
  # The fuzzers print a lot: the second-run report goes last again.
  cat "$BUILD/Testing/second-runs.txt" 2>/dev/null || true
fi
