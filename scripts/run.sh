#!/usr/bin/env bash
# Installs what is missing, builds the program in build/release and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
app="$build/src/kel3/zorak"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Built the libraries in $build; the window application is not part of this build yet."
