#!/usr/bin/env bash
# ns/sample of the Windows module under wine beside the Linux module, in one
# session: both builds of bench/platform_bench (the same host code) run on
# their own platform's module, alternately, nine times each; the table shows
# the median of the nine runs' medians, at blocks of 64 and 256 frames, 64-
# and 32-bit samples, and the Windows/Linux ratio.
#
#   bench/windows_bench.sh        (builds into build-bench-linux/ and build-bench-windows/)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux="$root/build-bench-linux"
windows="$root/build-bench-windows"
jobs=${JOBS:-$(nproc)}
layers="filters;vst3;framework;plugin;hosting"

cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF \
  -DOVRIN_LAYERS="$layers" >/dev/null
cmake --build "$linux" --target platform_bench -j "$jobs" >/dev/null
cmake -S "$root" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF -DOVRIN_LAYERS="$layers" >/dev/null
cmake --build "$windows" --target platform_bench -j "$jobs" >/dev/null

# wine-run.sh uses this prefix too; wineserver outlives the programs: stop it.
export WINEPREFIX="$windows/wineprefix"
results=$(mktemp)
trap 'rm -f "$results"; wineserver -k 2>/dev/null || true' EXIT
echo "running platform_bench, Linux and Windows (wine) alternately, nine times each..." >&2
for run in $(seq 9); do
  "$linux/bench/platform_bench" "$linux/OvrinColoredCompressor.vst3" | sed -n 's/^\(f[0-9]*\/[0-9]*\) median \([0-9.]*\).*/linux \1 \2/p' >>"$results"
  "$root/cmake/wine-run.sh" "$windows/bench/platform_bench.exe" "$windows/OvrinColoredCompressor.vst3" |
    sed -n 's/^\(f[0-9]*\/[0-9]*\) median \([0-9.]*\).*/windows \1 \2/p' >>"$results"
done

median_of() {  # platform case
  awk -v p="$1" -v c="$2" '$1 == p && $2 == c { print $3 }' "$results" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
printf '%-10s %14s %16s %8s\n' case "linux ns/smp" "windows ns/smp" ratio
for c in f64/64 f32/64 f64/256 f32/256; do
  l=$(median_of linux "$c") w=$(median_of windows "$c")
  printf '%-10s %14.2f %16.2f %8.2f\n' "$c" "$l" "$w" "$(awk -v l="$l" -v w="$w" 'BEGIN { print w / l }')"
done
