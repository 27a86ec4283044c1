#!/usr/bin/env bash
# scripts/with-test-services.sh gives each run services of its own: two runs
# side by side never see each other's sinks, keyring items or screen; a run
# without services reaches no display, bus or sound server, not even the
# caller's; and nothing a run started outlives it, also when it is killed
# (as ctest kills a test past its time limit).
set -euo pipefail
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
SERVICES=$SOURCE/scripts/with-test-services.sh
# `running` and `run_processes`, as the services' own clean-up tells a
# process gone and finds a run's processes.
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

# wait_until <seconds> <command...>: until the command succeeds, false past
# the limit. A start on a busy machine is slow.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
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
    touch "$2/$1.ready"
    deadline=$((SECONDS + 120))
    until [[ -e $2/a.ready && -e $2/b.ready ]] || ((SECONDS >= deadline)); do sleep 0.1; done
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
echo $$ >"$1"
while :; do
  mkdir -p "$XDG_CONFIG_HOME/settings/$RANDOM"
  sleep 0.01
done
DAEMON
timeout -k 5 100 "$SERVICES" --services dbus bash -c '
  echo "$VOZOZODOD_TEST_LOGS" >"$1/daemon.folder"
  setsid -f bash "$1/daemon.sh" "$1/daemon.pid" </dev/null >/dev/null 2>&1
  deadline=$((SECONDS + 60))
  until [[ -s $1/daemon.pid ]]; do
    ((SECONDS < deadline)) || { echo "the daemon did not start within 60 s" >&2; exit 1; }
    sleep 0.1
  done
' leaves "$WORK" || fail "a run whose command left a daemon failed, or did not end within 100 s"
! running "$(<"$WORK/daemon.pid")" || fail "the daemon left by a run's command outlived the run"
[[ ! -e $(<"$WORK/daemon.folder") ]] || fail "$(<"$WORK/daemon.folder") is left behind by a run that left a daemon"

# --- Killed with SIGKILL, as ctest ends a test past its time limit: what it
# started ends, what its session bus and its command left outside its tree
# too, and its folder goes. On xfwm4, whose settings daemon the bus starts,
# and whose toolkit asks the bus for the accessibility bus as it starts:
# the run's accessibility bus is still the launcher the run started itself.
"$SERVICES" --wm xfwm4 bash -c '
  setsid -f bash "$1/daemon.sh" "$1/killed-daemon.pid" </dev/null >/dev/null 2>&1
  echo "$VOZOZODOD_TEST_LOGS" >"$1/killed.folder"
  exec sleep 600' killed "$WORK" &
wrapper=$!
RUNS+=("$wrapper")
wait_until 200 test -s "$WORK/killed.folder" || fail "the killed run's command did not start within 200 s"
folder=$(<"$WORK/killed.folder")
# The processes under the run, from one look at the process table: pid and name.
tree() {
  ps -e -o pid=,ppid=,comm= | awk -v root="$wrapper" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (pid in parent) {
        for (up = parent[pid]; up != "" && up != root && up > 1; up = parent[up]) {}
        if (up == root) print pid, name[pid]
      }
    }'
}
# The run's processes as its clean-up finds them, by their environment: also
# what the session bus started, outside the tree. Pid and name.
of_run() {
  local pid
  for pid in $(WORK=$folder run_processes); do
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done
}
# Every service under the run, the command too, the settings daemon and the
# command's daemon: the command runs once the services are up, yet a child
# of theirs (the accessibility bus's own bus), the command's program or its
# daemon may still be starting when the command's file appears.
all_up() {
  local names program
  names=" $(tree | cut -d' ' -f2 | tr '\n' ' ')"
  for program in Xvfb xfwm4 dbus-daemon gnome-keyring-d at-spi-bus-laun pulseaudio parec sleep; do
    [[ $names == *" $program "* ]] || return 1
  done
  [[ " $(of_run | cut -d' ' -f2 | tr '\n' ' ')" == *" xfconfd "* && -s $WORK/killed-daemon.pid ]]
}
wait_until 120 all_up || fail "not every service under the killed run, or no xfwm4 settings daemon or command's daemon, \
within 120 s: under the run $(tree | cut -d' ' -f2 | tr '\n' ' '); of the run $(of_run | cut -d' ' -f2 | tr '\n' ' ')"
mapfile -t started < <({ tree; of_run; } | cut -d' ' -f1 | sort -u)
kill -KILL "$wrapper"
wait "$wrapper" 2>/dev/null || true
ended() {
  local pid
  for pid in "${started[@]}"; do
    ! running "$pid" || return 1
  done
  [[ ! -e $folder ]]
}
alive() {
  local pid
  for pid in "${started[@]}"; do
    ! running "$pid" || cat "/proc/$pid/comm" 2>/dev/null
  done | tr '\n' ' '
}
wait_until 60 ended || fail "60 s after the run was killed, still running: $(alive); left behind: $(ls -d "$folder" 2>/dev/null)"
echo "private test services: all checks passed"
