#!/usr/bin/env bash
# Runs a command with the services a test needs, private to this run: each
# a child of this script, ended by PID afterwards, and ended by the kernel
# too should this script die first (a test killed on its time limit).
#   x11     Xvfb with a window manager (jwm unless --wm), no tray (DISPLAY)
#   dbus    a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS)
#   secrets gnome-keyring's Secret Service, unlocked, on that bus
#   atspi   the accessibility bus launcher on that bus
#   pulse   PulseAudio with null sinks "sysout" (default sink, 48 kHz stereo)
#           and "micfeed" (16 kHz mono) remapped as the default source "virtmic"
#           (PULSE_SERVER)
# secrets and atspi bring dbus with them, and so does --wm xfwm4 (its
# settings come over the bus); --wm and --screen bring x11.
# Every run has a temporary folder of its own for HOME, the XDG folders
# (XDG_RUNTIME_DIR holds the buses' and the sound server's sockets) and the
# services' logs (VOZOZODOD_TEST_LOGS), and its own display number,
# so runs side by side never meet: not on the screen, the clipboard, a bus
# name, the keyring, the accessibility switch, a settings key or a sink. A
# service not asked for is not reachable at all (no DISPLAY, a session bus
# address where nothing listens, no sound server), whatever the caller's
# own desktop has. Fonts are limited to fonts-dejavu-core's files
# (FONTCONFIG_FILE). VOZOZODOD_SERVICES lists what is running, so a test
# that needs a missing service fails.
#
# Usage: scripts/with-test-services.sh [--services x11,dbus,secrets,atspi,pulse|all|none]
#          [--wm jwm|openbox|xfwm4] [--screen WxH] [--] <command> [args...]
# The default is all services, on jwm at 1280x800.
set -euo pipefail

usage() {
  echo "usage: $0 [--services x11,dbus,secrets,atspi,pulse|all|none] [--wm jwm|openbox|xfwm4] [--screen WxH] [--] <command> [args...]" >&2
  exit 2
}

wanted=all
wm=
screen=
while (($#)); do
  case $1 in
    --services) (($# >= 2)) || usage; wanted=$2; shift 2 ;;
    --wm) (($# >= 2)) || usage; wm=$2; shift 2 ;;
    --screen) (($# >= 2)) || usage; screen=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($#)) || usage

declare -A want=()
case $wanted in
  all) for service in x11 dbus secrets atspi pulse; do want[$service]=1; done ;;
  none | '') ;;
  *)
    IFS=, read -ra list <<<"$wanted"
    for service in "${list[@]}"; do
      case $service in
        x11 | dbus | secrets | atspi | pulse) want[$service]=1 ;;
        *) echo "$0: unknown service '$service'" >&2; usage ;;
      esac
    done
    ;;
esac
[[ -z $wm && -z $screen ]] || want[x11]=1
# xfwm4 reads its settings from xfconf, over the session bus, and ends without it.
[[ $wm != xfwm4 ]] || want[dbus]=1
[[ -z ${want[secrets]:-} && -z ${want[atspi]:-} ]] || want[dbus]=1

WORK=$(mktemp -d /tmp/vozozodod-tests.XXXXXX)
PIDS=()

source "$(dirname "$0")/test-display.bash"
trap cleanup EXIT
trap 'exit 130' INT TERM
remove_when_gone $$ "$WORK"

export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
export XDG_CACHE_HOME="$WORK/cache" XDG_STATE_HOME="$WORK/state" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/pulse" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$WORK/fonts"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER DISPLAY XAUTHORITY AT_SPI_BUS_ADDRESS
# The caller's desktop does not choose Qt's platform theme and style: under
# GNOME a message box drew that desktop's icon, larger than Qt's own, and
# no longer matched its reference picture.
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION \
  KDE_SESSION_VERSION QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
# Nothing here reaches the caller's own session bus or sound server: the
# addresses point into this run's folder, where only the services asked for
# listen, and a sound client never starts a server of its own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
echo "autospawn = no" >"$XDG_CONFIG_HOME/pulse/client.conf"
SERVICES=()

# --- Fonts: only the DejaVu files the project installs, whatever else the
# machine has, so a view renders the same here as on any other machine and a
# reference picture matches everywhere. The system's rules still apply
# (family aliases, hinting); rules about fonts that are not listed do nothing.
# (dpkg's own list of the package's files: asking dpkg -L takes a second
# on a busy machine, for every test.)
dejavu=$(grep -s '\.ttf$' /var/lib/dpkg/info/fonts-dejavu-core.list || true)
[[ -n $dejavu ]] || dejavu=$(ls /usr/share/fonts/truetype/dejavu/DejaVu{Sans,SansMono,Serif}{,-Bold}.ttf)
ln -s $dejavu "$WORK/fonts/"
cat >"$WORK/fonts.conf" <<FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$WORK/fonts</dir>
  <cachedir>$WORK/fontcache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
FONTS
export FONTCONFIG_FILE="$WORK/fonts.conf"

# --- PulseAudio with the virtual microphone and system sink: it needs
# nothing else, so it comes up while the screen does.
if [[ -n ${want[pulse]:-} ]]; then
  cat >"$WORK/default.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=sysout rate=48000 channels=2 sink_properties=device.description=sysout
load-module module-null-sink sink_name=micfeed rate=16000 channels=1 sink_properties=device.description=micfeed
load-module module-remap-source master=micfeed.monitor source_name=virtmic source_properties=device.description=virtmic
set-default-sink sysout
set-default-source virtmic
PA
  start_service pulseaudio -n -F "$WORK/default.pa" --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    >"$WORK/pulse.log" 2>&1
  pulse=${PIDS[-1]}
fi

# --- D-Bus session, before the window manager, which may use it. What the
# bus starts on demand writes into its log too, not into the caller's
# output, which it would hold open past the run's end.
if [[ -n ${want[dbus]:-} ]]; then
  start_service dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
    --print-address=3 3>"$WORK/dbus-address" >"$WORK/dbus.log" 2>&1
  wait_for -p "${PIDS[-1]}" dbus-daemon test -s "$WORK/dbus-address"
  SERVICES+=(dbus)
fi

# --- X server and window manager
if [[ -n ${want[x11]:-} ]]; then
  start_test_display "${wm:-jwm}" "${screen:-1280x800}" "$WORK"
  SERVICES+=(x11)
  # What the bus starts on demand from now on gets the screen.
  if [[ -n ${want[dbus]:-} ]]; then
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.UpdateActivationEnvironment dict:string:string:DISPLAY,"$DISPLAY" >/dev/null
  fi
fi

# --- Secret Service, accessibility bus (which finds the screen as it starts)

login_keyring_unlocked() {
  local path locked
  path=$(timeout 10 dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default) || return 1
  path=$(echo $path)
  [[ $path == /org/freedesktop/secrets/collection/* ]] || return 1
  locked=$(timeout 10 dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets "$path" \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked) || return 1
  [[ $locked == *false* ]]
}

if [[ -n ${want[secrets]:-} ]]; then
  start_service gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(printf '%s' "${VOZOZODOD_TEST_KEYRING_PASSWORD:-test-keyring}") >"$WORK/keyring.log" 2>&1
  wait_for -p "${PIDS[-1]}" gnome-keyring dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets
  # The name comes before the login keyring is made and unlocked; a secret
  # stored before then has no keyring to go to, and the daemon asks for a
  # new one's password on the screen, where no one answers.
  wait_for -p "${PIDS[-1]}" "gnome-keyring's login keyring" login_keyring_unlocked
  SERVICES+=(secrets)
fi

# The launcher started here holds the accessibility bus's name and its bus
# answers. Asked for before the launcher holds the name, the session bus
# would start a launcher of its own (which then holds it, a child of no
# one, and this one ends): the name's owner is asked only of the bus
# itself, which starts nothing.
atspi_bus_of() { # atspi_bus_of <launcher pid>
  local owner
  owner=$(timeout 10 dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus) || return 1
  [[ $(echo $owner) == "uint32 $1" ]] || return 1
  timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}

if [[ -n ${want[atspi]:-} ]]; then
  start_service /usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/atspi.log" 2>&1
  wait_for -p "${PIDS[-1]}" "at-spi-bus-launcher's accessibility bus" atspi_bus_of "${PIDS[-1]}"
  SERVICES+=(atspi)
fi

if [[ -n ${want[pulse]:-} ]]; then
  wait_for -p "$pulse" pulseaudio pactl info
  # Keep the null sinks' monitors running so a new recorder gets data at once.
  for monitor in micfeed.monitor sysout.monitor; do
    start_service parec --latency-msec=20 -d "$monitor" >/dev/null 2>&1
  done
  SERVICES+=(pulse)
fi

export VOZOZODOD_SERVICES=$(IFS=,; echo "${SERVICES[*]}")
export VOZOZODOD_TEST_LOGS="$WORK"
set +e
setpriv --pdeathsig TERM -- "$@"
status=$?
set -e
exit $status
