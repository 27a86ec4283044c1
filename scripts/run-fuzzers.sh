#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder, then runs each one for
# a bounded time from its committed seed corpus (tests/fuzz/corpus/<target>).
# Exits non-zero when a target finds a crash, a sanitizer report or a broken
# invariant; the input that did it is kept in <build>/crashes/<target>/.
# Environment: VOZOZODOD_FUZZ_SECONDS (default 30 per target),
# VOZOZODOD_FUZZ_BUILD (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${VOZOZODOD_FUZZ_BUILD:-build-fuzz}
SECONDS_EACH=${VOZOZODOD_FUZZ_SECONDS:-30}
TARGETS=(fuzz_VoiceTextProcessor fuzz_VoiceURLCommand fuzz_VoiceStorageCoding fuzz_ZidiAIModelCatalogDocument
  fuzz_ZidiAILocalModelDiscovery fuzz_ZidiReleaseLogReader)

# Coverage and sanitizers for the libraries too, so the fuzzer sees inside
# them and a fault there stops the run; any UB report is fatal.
SANITIZE="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -gline-tables-only"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$SANITIZE" -DCMAKE_CXX_FLAGS="$SANITIZE" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVOZOZODOD_BUILD_FUZZERS=ON -DVOZOZODOD_BUILD_TESTS=OFF -DVOZOZODOD_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests run with a fixed locale; so do the fuzzers.
export LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen

# The targets run side by side, each for its own bounded time.
declare -A PIDS
for target in "${TARGETS[@]}"; do
  work="$BUILD/fuzz-corpus/$target"
  crashes="$BUILD/crashes/$target"
  mkdir -p "$work" "$crashes"
  # New inputs go to the first folder; the committed seeds are only read.
  timeout --kill-after=10 $((SECONDS_EACH + 60)) \
    "$BUILD/tests/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$work" "tests/fuzz/corpus/$target" >"$BUILD/$target.log" 2>&1 &
  PIDS[$target]=$!
done

failed=0
for target in "${TARGETS[@]}"; do
  if wait "${PIDS[$target]}"; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/$target.log" | grep -o '[0-9]*$') runs, no failure"
  else
    failed=1
    echo "$target FAILED; input kept in $BUILD/crashes/$target/; log:" >&2
    tail -n 60 "$BUILD/$target.log" >&2
  fi
done
exit "$failed"
