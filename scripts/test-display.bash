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

# remove_when_gone <pid> <folder>: removes the folder once that process has
# ended, from a process outside its tree: ctest ends a test past its time
# limit with SIGKILL to each process of the tree, and no clean-up runs.
remove_when_gone() {
  setsid -f bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 2; done; rm -rf "$2"' reaper "$1" "$2" \
    </dev/null >/dev/null 2>&1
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
  local pid _
  for _ in $(seq 1 100); do
    LEFT=()
    for pid; do running "$pid" && LEFT+=("$pid"); done
    ((${#LEFT[@]})) || return 0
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

# Ends the children in PIDS, the last started first, then whatever else of
# this run still runs, and removes WORK. A removal that meets a late write
# (a daemon's last save, ended just before) is tried again, and never fails
# the run: the folder is this run's own, and the reaper removes it too.
cleanup() {
  local i _ left
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    end_process "${PIDS[i]}"
  done
  mapfile -t left < <(run_processes)
  ((${#left[@]} == 0)) || end_process "${left[@]}"
  for _ in 1 2 3 4 5; do
    rm -rf "$WORK" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "test services: $WORK could not be removed; the reaper removes it" >&2
  return 0
}

# A service starts in well under a second on an idle machine; with every
# core busy (another build beside the tests) it has taken over ten. Each
# try of a program gets 10 s: a server that accepted the connection and
# hangs does not hold the wait.
wait_for() { # wait_for <what> <command...>: up to 60 s
  local what=$1; shift
  local deadline=$((SECONDS + 60))
  local bounded=(timeout 10)
  ! declare -F "$1" >/dev/null || bounded=()
  while ((SECONDS < deadline)); do
    if "${bounded[@]}" "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "test display: $what did not start within 60 s" >&2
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

start_test_display_once() {
  local wm=$1 screen=$2 work=$3 pid
  rm -f "$work/xvfb.display"
  start_service Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1
  wait_for Xvfb test -s "$work/xvfb.display" || return 1
  export DISPLAY=":$(<"$work/xvfb.display")"
  wait_for Xvfb xdpyinfo || return 1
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
      # No session manager to register with, no compositor.
      start_service env -u SESSION_MANAGER xfwm4 --compositor=off >"$work/xfwm4.log" 2>&1
      ;;
  esac
  pid=${PIDS[-1]}
  # Up to 60 s, as wait_for, but over as soon as the window manager ended.
  for _ in $(seq 1 600); do
    if timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
