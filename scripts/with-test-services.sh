#!/usr/bin/env bash
# Runs a command with the services the tests need, each a child of this script
# and ended by PID afterwards:
#   x11     Xvfb with the jwm window manager, no tray (DISPLAY)
#   dbus    a private D-Bus session bus (DBUS_SESSION_BUS_ADDRESS)
#   secrets gnome-keyring's Secret Service, unlocked, on that bus
#   atspi   the accessibility bus launcher on that bus
#   pulse   PulseAudio with null sinks "sysout" (default sink, 48 kHz stereo)
#           and "micfeed" (16 kHz mono) remapped as the default source "virtmic"
# Fonts are limited to fonts-dejavu-core's files (FONTCONFIG_FILE).
# HOME and the XDG folders point at a temporary folder; VOZOZODOD_SERVICES
# lists what is running, so a test that needs a missing service fails.
#
# Usage: scripts/with-test-services.sh <command> [args...]
set -euo pipefail

WORK=$(mktemp -d /tmp/vozozodod-tests.XXXXXX)
PIDS=()

source "$(dirname "$0")/test-display.bash"
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
export XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER
SERVICES=()

# --- Fonts: only the DejaVu files the project installs, whatever else the
# machine has, so a view renders the same here as on any other machine and a
# reference picture matches everywhere. The system's rules still apply
# (family aliases, hinting); rules about fonts that are not listed do nothing.
mkdir -p "$WORK/fonts"
dejavu=$(dpkg -L fonts-dejavu-core 2>/dev/null | grep '\.ttf$' || true)
[[ -n $dejavu ]] || dejavu=$(ls /usr/share/fonts/truetype/dejavu/DejaVu{Sans,SansMono,Serif}{,-Bold}.ttf)
for font in $dejavu; do ln -s "$font" "$WORK/fonts/"; done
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

# --- X server and window manager
start_test_display jwm 1280x800 "$WORK"
SERVICES+=(x11)

# --- D-Bus session, Secret Service, accessibility bus
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
  --print-address=3 3>"$WORK/dbus-address" 2>"$WORK/dbus.log" &
PIDS+=($!)
wait_for dbus-daemon test -s "$WORK/dbus-address"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
SERVICES+=(dbus)

(printf '%s' "${VOZOZODOD_TEST_KEYRING_PASSWORD:-test-keyring}" |
  exec gnome-keyring-daemon --foreground --unlock --components=secrets) >"$WORK/keyring.log" 2>&1 &
PIDS+=($!)
wait_for gnome-keyring dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets
SERVICES+=(secrets)

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/atspi.log" 2>&1 &
PIDS+=($!)
wait_for at-spi-bus dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
SERVICES+=(atspi)

# --- PulseAudio with the virtual microphone and system sink
cat >"$WORK/default.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=sysout rate=48000 channels=2 sink_properties=device.description=sysout
load-module module-null-sink sink_name=micfeed rate=16000 channels=1 sink_properties=device.description=micfeed
load-module module-remap-source master=micfeed.monitor source_name=virtmic source_properties=device.description=virtmic
set-default-sink sysout
set-default-source virtmic
PA
pulseaudio -n -F "$WORK/default.pa" --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  >"$WORK/pulse.log" 2>&1 &
PIDS+=($!)
wait_for pulseaudio pactl info
# Keep the null sinks' monitors running so a new recorder gets data at once.
for monitor in micfeed.monitor sysout.monitor; do
  parec --latency-msec=20 -d "$monitor" >/dev/null 2>&1 &
  PIDS+=($!)
done
SERVICES+=(pulse)

export VOZOZODOD_SERVICES=$(IFS=,; echo "${SERVICES[*]}")
export VOZOZODOD_TEST_LOGS="$WORK"
set +e
"$@"
status=$?
set -e
exit $status
