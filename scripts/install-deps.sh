#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test, skipping what is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-svg-dev libgl-dev qt6-image-formats-plugins
  libtesseract-dev tesseract-ocr-eng libopencv-imgproc-dev
  libsecret-1-dev libatspi2.0-dev libpulse-dev libsystemd-dev libicu-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xinput-dev libxtst-dev libxi-dev libxcb-xtest0-dev libxcb-xfixes0-dev libssl-dev
  libbenchmark-dev clang libclang-rt-dev
  libpocketsphinx-dev pocketsphinx-en-us pocketsphinx
  fonts-dejavu-core xdg-utils
)
if [[ "${1:-}" == "--test" ]]; then
  PACKAGES+=(
    xvfb jwm openbox xfwm4 xdotool x11-utils
    dbus dbus-x11 gnome-keyring libsecret-tools at-spi2-core libglib2.0-bin gsettings-desktop-schemas
    pulseaudio pulseaudio-utils espeak-ng sox festival festvox-us-slt-hts
    locales time bc trayer fontconfig procps
    python3-gi gir1.2-gtk-3.0 xterm xclip
    # A VTE terminal beside xterm, for text typed key by key.
    xfce4-terminal
    # Clipboard managers that copy one selection into the other.
    xfce4-clipman copyq diodon
    tesseract-ocr-tur
    # Common desktop fonts, so a picture test that depends on the machine's
    # fonts fails here rather than first on a user's machine.
    fonts-noto-mono fonts-noto-core fonts-urw-base35 fonts-droid-fallback fonts-vlgothic
    fonts-dejavu-extra fonts-liberation2
  )
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
  # The downloaded packages are not needed once installed, and the build
  # wants the disk.
  $SUDO apt-get clean
fi
