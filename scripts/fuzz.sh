#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for the
# given number of seconds (default 60) on a copy of its seed corpus, as many at
# once as there are cores (JOBS). A finding fails the script and its log is shown.
# Usage: scripts/fuzz.sh [seconds] [target-name-regex]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-.}
jobs=${JOBS:-$(nproc)}
"$top/scripts/deps.sh" fuzz
build="${FUZZ_BUILD:-$top/build/fuzz}"
CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_FUZZ=ON >/dev/null
# Only the targets asked for are built.
targets=$(sed -n 's/^kel_fuzz(\(fuzz_[A-Za-z0-9_]*\).*/\1/p' "$top"/fuzz/*/CMakeLists.txt | grep -E "$filter" | sort || true)
[ -n "$targets" ] || { echo "no fuzz target matches $filter"; exit 1; }
cmake --build "$build" -j"$jobs" --target $targets

# One target: its corpus copy grows under build/corpus; it runs in a folder of
# its own so that targets running side by side never share a scratch file.
fuzz_one() {
  local name=$1 t work run
  # Failed until it has run through, so that a target that never started
  # cannot pass on the log of an earlier run.
  touch "$build/$name.failed"
  : > "$build/$name.log"
  t=$(find "$build/fuzz" -maxdepth 2 -type f -executable -name "$name")
  if [ -z "$t" ] || [ "$(printf '%s\n' "$t" | wc -l)" -ne 1 ]; then
    echo "no single executable for $name under $build/fuzz" > "$build/$name.log"
    return
  fi
  work="$build/corpus/$name"
  run="$build/run/$name"
  mkdir -p "$work" "$run" || return
  [ -d "$top/fuzz/corpus/$name" ] && cp -n "$top/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  (cd "$run" && TMPDIR="$run" "$t" -max_total_time="$seconds" -max_len=65536 \
      -artifact_prefix="$build/$name-" "$work") > "$build/$name.log" 2>&1 && rm -f "$build/$name.failed"
}

echo "== running $(echo $targets | wc -w) fuzz targets for ${seconds}s each, $jobs at a time"
for name in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$name" &
done
wait

status=0
for name in $targets; do
  if [ -e "$build/$name.failed" ]; then
    status=1
    echo "== $name: finding, $build/$name.log (progress lines left out):"
    grep -Ev '^#[0-9]+[[:space:]]' "$build/$name.log" | sed 's/^/   /'
  else
    # The last progress line holds the coverage and features reached.
    echo "== $name: $(grep -E '^#[0-9]+[[:space:]]' "$build/$name.log" | tail -n 1)"
    echo "   $(tail -n 1 "$build/$name.log")"
  fi
done
exit $status
