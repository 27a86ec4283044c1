#!/usr/bin/env bash
# scripts/with-test-services.sh gives each run services of its own: two runs
# side by side never see each other's sinks, keyring items or screen; a run
# without services reaches no display, bus or sound server, not even the
# caller's; and nothing a run started outlives it, also when it is killed
# (as ctest kills a test past its time limit).
set -euo pipefail
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
SERVICES=$SOURCE/scripts/with-test-services.sh
# `running`, as the services' own clean-up tells a process gone.
source "$SOURCE/scripts/test-display.bash"
WORK=$(mktemp -d)
# The runs this script started that may still go on: a check that fails
# ends them on the way out, so the script fails at once instead of waiting,
# its output still open in them, for its time limit. SIGKILL, as the last
# check shows, ends all a run started.
RUNS=()
end_runs() {
  local run
  for run in "${RUNS[@]}"; do
    kill -KILL "$run" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap end_runs EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to 120 s for a file to be written; a start on a busy machine is slow.
wait_for_file() {
  local deadline=$((SECONDS + 120))
  while ((SECONDS < deadline)); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  fail "$1 was not written within 120 s"
}

# wait_run <pid> <seconds> <what>: the run's status once it ended; one still
# running past the limit is killed, and the check fails saying so.
wait_run() {
  local deadline=$((SECONDS + $2))
  while running "$1" && ((SECONDS < deadline)); do
    sleep 0.1
  done
  if running "$1"; then
    kill -KILL "$1" 2>/dev/null || true
    fail "$3 did not end within $2 s"
  fi
  wait "$1"
}

# --- Two runs side by side, each adding a sink and a secret of its own and
# reporting what it sees once the other has added its own too.
side() {
  exec "$SERVICES" --services x11,secrets,pulse bash -c '
    pactl load-module module-null-sink sink_name="only_$1" >/dev/null
    printf %s "$1" | secret-tool store --label=probe probe "$1"
    echo "$DISPLAY" >"$2/$1.display"
    # Up to 120 s for the other run: one that never came up fails this one
    # too, rather than leaving it waiting.
    for _ in $(seq 1 1200); do
      touch "$2/$1.ready"
      [[ -e $2/a.ready && -e $2/b.ready ]] && break
      sleep 0.1
    done
    [[ -e $2/a.ready && -e $2/b.ready ]] || { echo "the other run never came up" >&2; exit 1; }
    pactl list short sinks | cut -f2 | sort | tr "\n" " " >"$2/$1.sinks"
    { secret-tool lookup probe a; echo; secret-tool lookup probe b; echo; } >"$2/$1.secrets" || true
  ' side "$1" "$WORK"
}
side a & first=$!
side b & second=$!
RUNS+=("$first" "$second")
wait_run "$first" 200 "the first run side by side" || fail "the first run failed"
wait_run "$second" 200 "the second run side by side" || fail "the second run failed"
for run in a b; do
  [[ $(<"$WORK/$run.sinks") == "micfeed only_$run sysout " ]] || fail "run $run saw the sinks: $(<"$WORK/$run.sinks")"
  [[ $(grep -c . "$WORK/$run.secrets") == 1 && $(grep -x "$run" "$WORK/$run.secrets") ]] ||
    fail "run $run found the secrets: $(tr '\n' ' ' <"$WORK/$run.secrets")"
done
[[ $(<"$WORK/a.display") != $(<"$WORK/b.display") ]] || fail "both runs had the display $(<"$WORK/a.display")"

# --- A run without services, started from a caller that has its own display,
# bus and sound server: it reaches none of them.
timeout -k 5 100 "$SERVICES" --services x11,dbus,pulse bash -c '
  "$1" --services none bash -c "
    [[ -z \${DISPLAY:-} ]] || { echo \"display \$DISPLAY\"; exit 1; }
    [[ -z \$VOZOZODOD_SERVICES ]] || { echo \"services \$VOZOZODOD_SERVICES\"; exit 1; }
    ! dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId 2>/dev/null || { echo bus; exit 1; }
    ! pactl info >/dev/null 2>&1 || { echo sound server; exit 1; }
    [[ \$HOME == /tmp/vozozodod-tests.* ]] || { echo \"home \$HOME\"; exit 1; }
  "' outer "$SERVICES" >"$WORK/none.out" 2>&1 || fail "a run without services reached, or did not end within 100 s: $(<"$WORK/none.out")"

# --- A command that passes and leaves a daemon outside its own tree, as the
# session bus starts one (xfwm4's settings daemon), writing into the run's
# folder until it is ended: the run ends it, removes its folder, and passes.
cat >"$WORK/daemon.sh" <<'DAEMON'
echo $$ >"$1/daemon.pid"
while :; do
  mkdir -p "$XDG_CONFIG_HOME/settings/$RANDOM"
  sleep 0.01
done
DAEMON
timeout -k 5 100 "$SERVICES" --services dbus bash -c '
  echo "$VOZOZODOD_TEST_LOGS" >"$1/daemon.folder"
  setsid -f bash "$1/daemon.sh" "$1" </dev/null >/dev/null 2>&1
  for _ in $(seq 1 600); do [[ -s $1/daemon.pid ]] && exit 0; sleep 0.1; done
  echo "the daemon did not start within 60 s" >&2
  exit 1
' leaves "$WORK" || fail "a run whose command left a daemon failed, or did not end within 100 s"
! running "$(<"$WORK/daemon.pid")" || fail "the daemon left by a run's command outlived the run"
[[ ! -e $(<"$WORK/daemon.folder") ]] || fail "$(<"$WORK/daemon.folder") is left behind by a run that left a daemon"

# --- Killed with SIGKILL, as ctest ends a test past its time limit: what it
# started ends, and its folder goes.
"$SERVICES" bash -c 'echo "$VOZOZODOD_TEST_LOGS" >"$1/killed.folder"; exec sleep 600' killed "$WORK" &
wrapper=$!
RUNS+=("$wrapper")
wait_for_file "$WORK/killed.folder"
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}
# The programs under the run once every service is up and the command runs.
# Waited for, not counted at one moment: on a busy machine the tree may not
# be whole yet when the command's file appears.
programs=(Xvfb jwm dbus-daemon gnome-keyring-d at-spi-bus-laun pulseaudio parec sleep)
names_under_run() {
  local pids
  pids=$(descendants "$wrapper" | paste -sd, -) || true
  [[ -n $pids ]] || return 0
  ps -o comm= -p "$pids" | tr '\n' ' ' || true
}
all_up() {
  local names program
  names=" $(names_under_run)"
  for program in "${programs[@]}"; do
    [[ $names == *" $program "* ]] || return 1
  done
}
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  all_up && break
  sleep 0.1
done
all_up || fail "not every service runs under the run within 120 s: $(names_under_run)"
mapfile -t started < <(descendants "$wrapper")
kill -KILL "$wrapper"
wait "$wrapper" 2>/dev/null || true
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)); do
  alive=()
  for pid in "${started[@]}"; do
    [[ -e /proc/$pid ]] && alive+=("$pid")
  done
  folder=$(<"$WORK/killed.folder")
  ((${#alive[@]} == 0)) && [[ ! -e $folder ]] && break
  sleep 0.1
done
((${#alive[@]} == 0)) || fail "still running 60 s after the run was killed: $(ps -o comm= -p "$(IFS=,; echo "${alive[*]}")" | tr '\n' ' ')"
[[ ! -e $folder ]] || fail "$folder is left behind"
echo "private test services: all checks passed"
