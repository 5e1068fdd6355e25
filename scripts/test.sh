#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build (warnings are errors),
# then address + undefined-behaviour, thread and real-time sanitizer builds.
#
#   scripts/test.sh            install packages, then every variant
#   scripts/test.sh --no-deps  skip the package install
#   VARIANTS="release asan" scripts/test.sh   only some variants
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${1:-}" = "--no-deps" ] || scripts/install-deps.sh

jobs=$(nproc)
variants=${VARIANTS:-"release asan tsan rtsan"}

run_variant() {
  local name=$1; shift
  echo "=== $name ==="
  cmake -S . -B "build-test/$name" -DOVRIN_WERROR=ON -DOVRIN_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "build-test/$name" -j "$jobs"
  ctest --test-dir "build-test/$name" -j "$jobs" --output-on-failure --timeout 600
}

for variant in $variants; do
  case $variant in
    release) run_variant release -DCMAKE_BUILD_TYPE=Release ;;
    asan)    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
             run_variant asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRIN_SANITIZE=address ;;
    tsan)    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
             run_variant tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRIN_SANITIZE=thread ;;
    rtsan)   RTSAN_OPTIONS=halt_on_error=1 \
             run_variant rtsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRIN_SANITIZE=realtime \
               -DCMAKE_CXX_COMPILER=clang++-22 ;;
    *) echo "unknown variant '$variant'" >&2; exit 2 ;;
  esac
done
echo "all test variants passed: $variants"
