#!/usr/bin/env bash
# Cross-builds the Windows x64 modules with MinGW-w64 in build-windows/:
#   build-windows/OvrinColoredCompressor.vst3/Contents/x86_64-win/OvrinColoredCompressor.vst3
#   build-windows/OvrinColoredCompressor.clap
#
#   scripts/build-windows.sh               the bundle (Release)
#   scripts/build-windows.sh --tests       also the test programs (they run under wine: ctest --test-dir build-windows)
#   BUILD_DIR=... scripts/build-windows.sh another build folder
# Extra arguments after the options go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-windows}
tests=OFF
if [ "${1:-}" = "--tests" ]; then tests=ON; shift; fi
jobs=${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DOVRIN_BUILD_TESTS=$tests -DOVRIN_BUILD_BENCHMARKS=OFF "$@"
if [ $tests = ON ]; then
  cmake --build "$build_dir" -j "$jobs"
else
  cmake --build "$build_dir" -j "$jobs" --target OvrinColoredCompressor OvrinColoredCompressor_clap
fi
echo "bundle: $build_dir/OvrinColoredCompressor.vst3"
echo "CLAP module: $build_dir/OvrinColoredCompressor.clap"
