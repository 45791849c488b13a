#!/usr/bin/env bash
# Installs what is missing, builds the window application zorak (Release) in
# build/release and starts it; a file given as argument is opened.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
exec "$build/src/kel3/zorak" "$@"
