#!/usr/bin/env bash
# Builds the benchmarks (Release) in build/bench and runs each of them.
# Usage: scripts/bench.sh [benchmark-name-regex]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" bench
build="${BENCH_BUILD:-$top/build/bench}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
for b in $(find "$build/bench" -maxdepth 2 -type f -executable -name '*_bench' | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}"
done
