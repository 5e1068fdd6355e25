#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build (warnings are errors),
# then address + undefined-behaviour, thread and real-time sanitizer builds
# (the long "load" tests run in the normal build only), then the fuzz targets
# for a bounded time each.
#
#   scripts/test.sh            install packages, then every variant
#   scripts/test.sh --no-deps  skip the package install
#   VARIANTS="release asan" scripts/test.sh   only some variants
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${1:-}" = "--no-deps" ] || scripts/install-deps.sh

jobs=$(nproc)
variants=${VARIANTS:-"release asan tsan rtsan fuzz"}

run_variant() {
  local name=$1; shift
  echo "=== $name ==="
  cmake -S . -B "build-test/$name" -DOVRIN_WERROR=ON -DOVRIN_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "build-test/$name" -j "$jobs"
  local skip=()
  [ "$name" = release ] || skip=(-LE load)
  ctest --test-dir "build-test/$name" -j "$jobs" --output-on-failure --timeout 600 "${skip[@]}"
}

# Each fuzz target runs for a minute on a copy of its committed corpus; a crash,
# a sanitizer report or a broken invariant fails the variant.
run_fuzz() {
  local dir=build-test/fuzz
  echo "=== fuzz ==="
  cmake -S . -B "$dir" -DOVRIN_WERROR=ON -DOVRIN_BUILD_BENCHMARKS=OFF -DOVRIN_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRIN_SANITIZE=address -DOVRIN_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++-22 >/dev/null
  cmake --build "$dir" -j "$jobs" --target fuzz_state fuzz_host_calls
  for target in state host_calls; do
    rm -rf "$dir/corpus-$target" && cp -r "fuzz/corpus/$target" "$dir/corpus-$target"
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "fuzz/fuzz_$target" -max_total_time=60 -print_final_stats=1 "corpus-$target")
  done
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
    fuzz)    run_fuzz ;;
    *) echo "unknown variant '$variant'" >&2; exit 2 ;;
  esac
done
echo "all test variants passed: $variants"
