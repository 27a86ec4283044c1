# Sourced by scripts/with-test-services.sh: starting a service as its child,
# a private Xvfb screen with a window manager, and the clean-up of what it
# started. The caller keeps PIDS and WORK.

# start_service <command...> (with the caller's redirections, standard input
# too, which a background job would otherwise lose): runs it in the
# background, its PID kept in PIDS. The kernel sends it SIGTERM should this
# script end without its clean-up (killed), so no server outlives the run.
start_service() {
  setpriv --pdeathsig TERM -- "$@" <&0 &
  PIDS+=($!)
}

# remove_when_gone <pid> <folder>: once that process has ended, ends what
# is left of its run and removes the folder, from a process outside its
# tree: ctest ends a test past its time limit with SIGKILL to each process
# of the tree, and no clean-up runs then. What the session bus started is
# outside the tree too, and may write into the folder until it is ended.
# The reaper belongs to no run: not to a run this one is nested in either.
remove_when_gone() {
  setsid -f env -u XDG_RUNTIME_DIR bash -c 'source "$1"; WORK=$3
    while kill -0 "$2" 2>/dev/null; do sleep 2; done
    end_run_processes
    remove_work' reaper "${BASH_SOURCE[0]}" "$1" "$2" </dev/null >/dev/null 2>&1
}

# running <pid>: the process is there and not a zombie left for its parent.
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# still_running <pid>...: those of them still running, waited for up to
# 10 s to end; sets LEFT.
still_running() {
  local pid deadline=$((SECONDS + 10))
  while :; do
    LEFT=()
    for pid; do running "$pid" && LEFT+=("$pid"); done
    ((${#LEFT[@]} && SECONDS < deadline)) || return 0
    sleep 0.1
  done
}

# end_process <pid>...: SIGTERM to each, up to 10 s for them to end, then
# SIGKILL to those left (named on standard error), up to 10 s more; the
# ones that are this shell's children are reaped.
end_process() {
  local pid LEFT=()
  kill "$@" 2>/dev/null || true
  still_running "$@"
  for pid in "${LEFT[@]}"; do
    echo "test services: $(cat "/proc/$pid/comm" 2>/dev/null) ($pid) did not end within 10 s of SIGTERM; killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  still_running "$@"
  for pid; do wait "$pid" 2>/dev/null || true; done
}

# The processes of this run besides this shell: every one whose environment
# names this run's runtime folder. What the command left running, and what
# the session bus started on its own (xfwm4's settings daemon), which no
# PID in PIDS leads to.
run_processes() {
  local file pid
  for file in $(grep -lsFxz "XDG_RUNTIME_DIR=$WORK/runtime" /proc/[0-9]*/environ); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] || echo "$pid"
  done
}

# end_run_processes: ends whatever of this run still runs.
end_run_processes() {
  local left
  mapfile -t left < <(run_processes)
  ((${#left[@]} == 0)) || end_process "${left[@]}"
}

# remove_work: removes WORK. A removal that meets a late write (a daemon's
# last save, ended just before) is tried again, and never fails the run:
# the folder is this run's own, and the reaper removes it too.
remove_work() {
  local _
  for _ in 1 2 3 4 5; do
    rm -rf "$WORK" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "test services: $WORK could not be removed; the reaper removes it" >&2
  return 0
}

# Ends the children in PIDS, the last started first, then whatever else of
# this run still runs, and removes WORK.
cleanup() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    end_process "${PIDS[i]}"
  done
  end_run_processes
  remove_work
}

# A service starts in well under a second on an idle machine; with every
# core busy (another build beside the tests) it has taken over ten. Each
# try of a program gets 10 s: a server that accepted the connection and
# hangs does not hold the wait. A function tried bounds its own programs.
# wait_for [-p <pid>] <what> <command...>: up to 60 s for the command to
# succeed; with -p, over at once should that process (the service) end.
wait_for() {
  local pid=
  [[ $1 != -p ]] || { pid=$2; shift 2; }
  local what=$1; shift
  local deadline=$((SECONDS + 60))
  local bounded=(timeout 10)
  ! declare -F "$1" >/dev/null || bounded=()
  while :; do
    if "${bounded[@]}" "$@" >/dev/null 2>&1; then return 0; fi
    if [[ -n $pid ]] && ! running "$pid"; then
      echo "test services: $what ended before it was up" >&2
      return 1
    fi
    ((SECONDS < deadline)) || break
    sleep 0.1
  done
  echo "test services: $what was not up within 60 s" >&2
  return 1
}

# start_test_display <window manager: jwm, openbox or xfwm4> <screen WxH> <work folder>
# Starts Xvfb on a display number it picks itself (so parallel callers never
# take the same one) and the window manager on it; exports DISPLAY. With many
# test sessions starting and ending beside each other, a window manager has
# found no server at the number Xvfb reported (it died at once: "could not
# open display"); the screen is then started afresh on another number.
start_test_display() {
  local wm=$1 screen=$2 work=$3 attempt
  case $wm in
    jwm | openbox | xfwm4) ;;
    *)
      echo "test display: unknown window manager '$wm' (jwm, openbox or xfwm4)" >&2
      return 2
      ;;
  esac
  local before=${#PIDS[@]} pid i
  for attempt in 1 2 3; do
    if start_test_display_once "$wm" "$screen" "$work"; then return 0; fi
    # This attempt's window manager and server, started after `before`.
    for ((i = ${#PIDS[@]} - 1; i >= before; i--)); do
      pid=${PIDS[i]}
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    done
    PIDS=("${PIDS[@]:0:before}")
    echo "test display: attempt $attempt failed, starting the screen again" >&2
  done
  echo "test display: $wm did not start" >&2
  return 1
}

# window_manager_up: the screen names its window manager.
window_manager_up() {
  timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

start_test_display_once() {
  local wm=$1 screen=$2 work=$3
  rm -f "$work/xvfb.display"
  start_service Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1
  wait_for -p "${PIDS[-1]}" Xvfb test -s "$work/xvfb.display" || return 1
  export DISPLAY=":$(<"$work/xvfb.display")"
  wait_for -p "${PIDS[-1]}" Xvfb xdpyinfo || return 1
  case $wm in
    jwm)
      # The system configuration without its tray: the desktop starts with
      # no system tray (a test that needs one runs trayer) and no task bar.
      sed '/<Tray /,/<\/Tray>/d' /etc/jwm/system.jwmrc >"$work/jwmrc"
      start_service jwm -f "$work/jwmrc" >"$work/jwm.log" 2>&1
      ;;
    openbox)
      start_service openbox >"$work/openbox.log" 2>&1
      ;;
    xfwm4)
      # No session manager to register with, no compositor. Nor GTK's
      # accessibility bridge: it asks the session bus for the accessibility
      # bus, which the bus then starts itself, outside this script, before
      # the launcher this script starts (atspi) can take the name.
      start_service env -u SESSION_MANAGER NO_AT_BRIDGE=1 xfwm4 --compositor=off >"$work/xfwm4.log" 2>&1
      ;;
  esac
  wait_for -p "${PIDS[-1]}" "$wm" window_manager_up
}
