#!/usr/bin/env bash
# The version is written once, in project(... VERSION) of CMakeLists.txt: a
# copy of the tree with only that line changed builds a VST 3 factory, a
# moduleinfo.json, an LV2 description, a CLAP descriptor, an ovrin-host
# --version and package names that all carry the new version, and configures
# the Windows version resources (VST 3 and CLAP) with it.
#   check_version_change.sh [JOBS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
jobs=${1:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# 3.4.5: no version we ship, and each part distinct.
new=3.4.5
copy=$scratch/src
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z | xargs -0 tar -cf - 2>/dev/null) | tar -xf - -C "$copy"
sed -i -E "s/^(project\(OvrinColoredCompressor VERSION )[0-9.]+/\1$new/" "$copy/CMakeLists.txt"
grep -q "VERSION $new" "$copy/CMakeLists.txt" || { echo "FAIL: no project(... VERSION) line" >&2; exit 1; }
if grep -rIlF --exclude=CMakeLists.txt --exclude=check_version_change.sh "$new" "$copy" >/dev/null; then
  echo "FAIL: $new already occurs in the tree" >&2; exit 1
fi

build=$scratch/build
cmake -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF \
  -DOVRIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target OvrinColoredCompressor OvrinColoredCompressor_lv2 \
  OvrinColoredCompressor_clap ovrin-host >/dev/null

host=$build/tools/ovrin-host/ovrin-host
[ "$("$host" --version)" = "ovrin-host $new" ] || fail "ovrin-host --version: $("$host" --version)"
"$host" info --plugin "$build/OvrinColoredCompressor.vst3" | grep -q "OvrinColoredCompressor .*  $new$" ||
  fail "the factory's class version is not $new"
"$host" info --plugin "$build/OvrinColoredCompressor.clap" | grep -q "OvrinColoredCompressor .*  $new  " ||
  fail "the CLAP descriptor's version is not $new"
moduleinfo=$build/OvrinColoredCompressor.vst3/Contents/Resources/moduleinfo.json
[ "$(grep -c "\"Version\": \"$new\"" "$moduleinfo")" = 2 ] || fail "moduleinfo.json: $(grep Version "$moduleinfo")"
ttl=$build/lv2/OvrinColoredCompressor.lv2/OvrinColoredCompressor.ttl
grep -q "lv2:minorVersion 3008 ;" "$ttl" && grep -q "lv2:microVersion 5 ;" "$ttl" ||
  fail "the LV2 description: $(grep -E 'minorVersion|microVersion' "$ttl" | tr '\n' ' ')"
grep -q "CPACK_PACKAGE_FILE_NAME \"ovrin-colored-compressor-$new-linux" "$build/CPackConfig.cmake" ||
  fail "the Linux package names do not carry $new"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  windows=$scratch/build-windows
  cmake -S "$copy" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF -DOVRIN_BUILD_BENCHMARKS=OFF >/dev/null
  for rc in "$windows"/plugin/OvrinColoredCompressor{,Stereo}_version{,-clap}.rc; do
    grep -q "^FILEVERSION 3,4,5,0$" "$rc" && grep -q "\"FileVersion\", \"$new\"" "$rc" ||
      fail "the Windows version resource $(basename "$rc"): $(grep -i fileversion "$rc" | tr '\n' ' ')"
  done
else
  echo "no MinGW-w64 cross compiler: the Windows version resource is not checked"
fi

[ $status = 0 ] && echo "version change: ok"
exit $status
