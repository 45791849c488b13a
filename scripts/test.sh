#!/usr/bin/env bash
# Installs what is missing and checks that every C++ file of src, tests,
# bench, fuzz and tools follows .clang-format; then builds everything with AddressSanitizer
# and UndefinedBehaviorSanitizer in build/test, the benchmark programs of
# bench too (built, not run, so that one that no longer builds fails here),
# and runs all tests: each case
# in a process of its own, and each test program whole in one process with its
# cases shuffled (the tests labelled "whole", whose output names the seed), so
# that a case leaning on what another left fails here; then builds
# the fuzz targets in build/fuzz and runs each briefly on its seed corpus, so
# that the fuzz build cannot break unseen. Any part failing fails the script.
# Line tables (-g1) are all the sanitizers' reports need, and they spare a
# 2-core machine most of the debug information it would write.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test fuzz
# The format first, as .clang-format lays it out: a file out of it fails the
# script before anything is built, with its name.
format_log=$(mktemp)
trap 'rm -f "$format_log"' EXIT
if ! (cd "$top" && find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
      xargs -0 -n 16 -P "$(nproc)" clang-format --dry-run --Werror) 2>"$format_log"; then
  unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' "$format_log" | sort -u)
  if [ -n "$unformatted" ]; then
    echo "These files do not follow .clang-format (clang-format -i FILE formats one):"
    echo "$unformatted"
  else
    cat "$format_log"
  fi
  exit 1
fi
build="$top/build/test"
# The benchmarks share the libraries of this build, far cheaper than a
# Release build of their own; their own files are compiled plainly (see
# bench/CMakeLists.txt): some 2.7 CPU-minutes.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKEL_SANITIZE=ON \
  -DKEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
status=0
(
  # LeakSanitizer of GCC 12 can crash walking the dynamic TLS it tracks
  # through __tls_get_addr (Qt's plugins hold some); static TLS and the heap
  # are still scanned without that tracking.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:intercept_tls_get_addr=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
) || status=1
"$top/scripts/fuzz.sh" 10 || status=1
exit $status
