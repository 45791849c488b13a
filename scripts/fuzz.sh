#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for the
# given number of seconds (default 60) on a copy of its seed corpus.
# Usage: scripts/fuzz.sh [seconds] [target-name-regex]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-.}
"$top/scripts/deps.sh" libclang-rt-14-dev
build="${FUZZ_BUILD:-$top/build/fuzz}"
CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
status=0
for t in $(find "$build/fuzz" -maxdepth 2 -type f -executable -name 'fuzz_*' | sort); do
  name=$(basename "$t")
  echo "$name" | grep -Eq "$filter" || continue
  work="$build/corpus/$name"
  mkdir -p "$work"
  [ -d "$top/fuzz/corpus/$name" ] && cp -n "$top/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  echo "== $name for ${seconds}s"
  (cd "$build" && "$t" -max_total_time="$seconds" -max_len=65536 "$work") > "$build/$name.log" 2>&1 || { status=1; echo "   finding: see $build/$name.log"; }
  tail -n 1 "$build/$name.log"
done
exit $status
