#!/usr/bin/env bash
# Runs a command on a private X screen of its own with the given window
# manager, for tests of how windows behave on other desktops and screen
# sizes. Everything else (D-Bus, HOME, the services list) comes from the
# caller, usually scripts/with-test-services.sh; the screen and the window
# manager are children of this script, ended by PID afterwards.
#
# Usage: scripts/with-test-display.sh [--wm jwm|openbox|xfwm4] [--screen WxH] <command> [args...]
set -euo pipefail

wm=jwm
screen=1280x800
while (($#)); do
  case $1 in
    --wm) wm=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if (($# == 0)); then
  echo "usage: $0 [--wm jwm|openbox|xfwm4] [--screen WxH] <command> [args...]" >&2
  exit 2
fi

WORK=$(mktemp -d /tmp/vozozodod-display.XXXXXX)
PIDS=()

source "$(dirname "$0")/test-display.bash"
trap cleanup EXIT
trap 'exit 130' INT TERM
start_test_display "$wm" "$screen" "$WORK"
# The screen is up, also for a test run alone.
[[ ,${VOZOZODOD_SERVICES:-}, == *,x11,* ]] || export VOZOZODOD_SERVICES=${VOZOZODOD_SERVICES:+$VOZOZODOD_SERVICES,}x11
set +e
"$@"
status=$?
set -e
exit $status
