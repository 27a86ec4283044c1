#!/usr/bin/env bash
# Runs the benchmark programs built under <build>/bench, all of them under the
# test services (the audio, injection and hotkey ones need PulseAudio, the X
# server and the accessibility bus; the others do not mind them). Run by hand,
# never by ctest or CI. Extra arguments go to every program.
#   scripts/bench.sh [--build <dir>] [-R <regex>] [benchmark arguments...]
#   e.g. scripts/bench.sh -R Storage --benchmark_repetitions=3
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build
FILTER=.
while (($#)); do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    -R) FILTER=$2; shift 2 ;;
    *) break ;;
  esac
done

[[ -d $BUILD/bench ]] || { echo "bench.sh: build the project first ($BUILD/bench is missing)" >&2; exit 1; }
mapfile -t PROGRAMS < <(find "$BUILD/bench" -type f -name 'bench_*' -perm -u+x | sort | grep -E -- "$FILTER" || true)
((${#PROGRAMS[@]})) || { echo "bench.sh: no benchmark program matches '$FILTER'" >&2; exit 1; }

# One shell under the harness runs them in turn, so the services start once.
exec scripts/with-test-services.sh bash -c '
  status=0
  for program in "${@:2:$1}"; do
    echo "== ${program##*/}"
    "$program" "${@:$(($1 + 2))}" || status=1
  done
  exit $status
' bench "${#PROGRAMS[@]}" "${PROGRAMS[@]}" "$@"
