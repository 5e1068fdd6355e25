#!/usr/bin/env bash
# Builds and runs the whole test suite: first the formatting check of every
# C++ source, then the normal build (warnings are errors), then address +
# undefined-behaviour, thread and real-time sanitizer builds (the long "load"
# tests run in the normal build only), then the fuzz targets for a bounded time
# each, then the Windows x64 build run under wine, and last the release
# packages, checked and unpacked.
#
#   scripts/test.sh            install packages, then every variant
#   scripts/test.sh --no-deps  skip the package install
#   VARIANTS="release asan" scripts/test.sh   only some variants
#   JOBS=6 scripts/test.sh     fewer parallel jobs than processors
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
variants=${VARIANTS:-"format release asan tsan rtsan fuzz windows packages"}

# shellcheck disable=SC2086 # one argument per variant
[ "${1:-}" = "--no-deps" ] || scripts/install-deps.sh $variants

run_variant() {
  local name=$1; shift
  echo "=== $name ==="
  cmake -S . -B "build-test/$name" -DOVRIN_WERROR=ON -DOVRIN_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "build-test/$name" -j "$jobs"
  local skip=()
  [ "$name" = release ] || skip=(-LE load)
  ctest --test-dir "build-test/$name" -j "$jobs" --output-on-failure --timeout 600 "${skip[@]}"
}

# Every C++ source of the tree as .clang-format wants it.
run_format() {
  echo "=== format ==="
  git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror
  echo "formatting: ok"
}

# The packages of scripts/package.sh: their contents, lintian, the .deb
# unpacked into a scratch root and its bundles loaded from there; the install
# rules of the package build; and a copy of the tree whose version is changed
# in CMakeLists.txt only, which must carry the new version everywhere.
run_packages() {
  echo "=== packages ==="
  JOBS=$jobs scripts/package.sh --no-deps
  local version
  version=$(sed -n -E 's/^project\(OvrinColoredCompressor VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
  tests/packages/check_packages.sh dist "$version" build-package/linux build-package/windows
  tests/packages/check_install.sh build-package/linux
  tests/packages/check_version_change.sh "$jobs"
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

# The module, the host library and the test suites cross-built for Windows x64
# and run under wine, in a wine prefix of the build folder, on an Xvfb display
# of its own (the editor's window cases need one); then the Linux module's
# render held against the Windows module's, and the Windows editor's window
# against the Linux panel.
run_windows() {
  local dir=build-test/windows reference=build-test/windows-reference
  echo "=== windows ==="
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DOVRIN_WERROR=ON -DOVRIN_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"

  # Xvfb picks a free display itself and writes its number once it accepts
  # connections (-displayfd): nothing to probe, nothing to wait out.
  local display
  coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null; }
  windows_xvfb=$XVFB_PID
  export WINEPREFIX=$PWD/$dir/wineprefix
  trap stop_windows_session EXIT
  if ! read -r -t 60 display <&"${XVFB[0]}" || [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  DISPLAY=":$display" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 -LE load

  cmake -S . -B "$reference" -DCMAKE_BUILD_TYPE=Release -DOVRIN_WERROR=ON -DOVRIN_BUILD_BENCHMARKS=OFF \
    -DOVRIN_LAYERS="filters;vst3;framework;plugin;hosting;platform;editor" \
    -DOVRIN_WINDOWS_BUILD_DIR="$PWD/$dir" >/dev/null
  cmake --build "$reference" -j "$jobs" --target platform_render editor_platform_tests
  ctest --test-dir "$reference" -R '^Platform(Render|Panel)\.' --output-on-failure --no-tests=error
  stop_windows_session
  trap - EXIT
}

# wineserver outlives the last program of a prefix: stop it, then the display.
stop_windows_session() {
  wineserver -k 2>/dev/null || true
  [ -z "${windows_xvfb:-}" ] || kill "$windows_xvfb" 2>/dev/null || true
  windows_xvfb=
}

for variant in $variants; do
  case $variant in
    format)  run_format ;;
    release) run_variant release -DCMAKE_BUILD_TYPE=Release ;;
    asan)    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
             run_variant asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRIN_SANITIZE=address ;;
    tsan)    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
             run_variant tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRIN_SANITIZE=thread ;;
    rtsan)   RTSAN_OPTIONS=halt_on_error=1 \
             run_variant rtsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRIN_SANITIZE=realtime \
               -DCMAKE_CXX_COMPILER=clang++-22 ;;
    fuzz)    run_fuzz ;;
    windows) run_windows ;;
    packages) run_packages ;;
    *) echo "unknown variant '$variant'" >&2; exit 2 ;;
  esac
done
echo "all test variants passed: $variants"
