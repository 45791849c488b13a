#!/usr/bin/env bash
# Installs what is missing, builds the window application zorak (Release) in
# build/release, as scripts/run.sh does, and installs it under the prefix
# (by default /usr/local): the program, its shipped home files, its desktop
# entry, file types, icons and metadata. Then it refreshes the desktop's
# caches of that prefix, so that file managers offer the program at once.
# Usage: scripts/install.sh [prefix]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-/usr/local}
"$top/scripts/deps.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
cmake --install "$build" --prefix "$prefix"
update-mime-database "$prefix/share/mime"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$prefix/share/applications"
fi
if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q "$prefix/share/icons/hicolor"
fi
