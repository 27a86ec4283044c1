#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target vozozodod

# Register the desktop entry so "vozozodod://" links open this build.
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
sed "s|^Exec=vozozodod |Exec=$PWD/build/VozoZodod/vozozodod |" VozoZodod/vozozodod.desktop \
  > "$applications/vozozodod.desktop"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default vozozodod.desktop x-scheme-handler/vozozodod || echo "xdg-mime could not register vozozodod:// links" >&2
fi
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$applications" 2>/dev/null || true

exec build/VozoZodod/vozozodod "$@"
