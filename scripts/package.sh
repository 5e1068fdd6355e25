#!/usr/bin/env bash
# Makes the release packages into dist/, with CPack from the install rules:
#   ovrin-colored-compressor_<version>_amd64.deb            Debian 12 package (/usr)
#   ovrin-colored-compressor-<version>-linux-x86_64.tar.gz  the same tree, for any prefix
#   ovrin-colored-compressor-<version>-windows-x64.zip      the Windows bundles and a README
# Each with a .sha256 beside it. Builds in build-package/linux and
# build-package/windows (Release, no tests).
#
#   scripts/package.sh            install the packages it needs, then build
#   scripts/package.sh --no-deps  skip the package install
#   JOBS=6 scripts/package.sh     fewer parallel jobs than processors
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
[ "${1:-}" = "--no-deps" ] || scripts/install-deps.sh packages

linux=build-package/linux
windows=build-package/windows
common=(-DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF -DOVRIN_BUILD_BENCHMARKS=OFF)

rm -rf dist
mkdir -p dist

echo "=== Linux packages ==="
# Debian's hardening: checked buffer functions, and relocations read-only once
# resolved at load time.
cmake -S . -B "$linux" "${common[@]}" -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" -DCMAKE_MODULE_LINKER_FLAGS="-Wl,-z,relro,-z,now" \
  >/dev/null
cmake --build "$linux" -j "$jobs"
cpack --config "$linux/CPackConfig.cmake" -B "$PWD/dist"

echo "=== Windows package ==="
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${common[@]}" >/dev/null
cmake --build "$windows" -j "$jobs"
cpack --config "$windows/CPackConfig.cmake" -B "$PWD/dist"
# wineserver (started by the build's description step) outlives its programs.
WINEPREFIX=$PWD/$windows/wineprefix wineserver -k 2>/dev/null || true

rm -rf dist/_CPack_Packages
ls -l dist
