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
# Only the targets asked for are built.
targets=$(sed -n 's/^kel_fuzz(\(fuzz_[A-Za-z0-9_]*\).*/\1/p' "$top"/fuzz/*/CMakeLists.txt | grep -E "$filter" | sort || true)
[ -n "$targets" ] || { echo "no fuzz target matches $filter"; exit 1; }
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target $targets
status=0
for name in $targets; do
  t=$(find "$build/fuzz" -maxdepth 2 -type f -executable -name "$name")
  work="$build/corpus/$name"
  mkdir -p "$work"
  [ -d "$top/fuzz/corpus/$name" ] && cp -n "$top/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  echo "== $name for ${seconds}s"
  (cd "$build" && "$t" -max_total_time="$seconds" -max_len=65536 "$work") > "$build/$name.log" 2>&1 || { status=1; echo "   finding: see $build/$name.log"; }
  tail -n 1 "$build/$name.log"
done
exit $status
