#!/usr/bin/env bash
# Whole-process time of `ovrin-host render` on a ten-minute mono 48 kHz 16-bit
# file (the demo loop, generated at that length), through our module and through
# Debian's ZamComp, in the same hyperfine run. Prints hyperfine's table and the
# ratio of the means. Builds a Release tree in build-render-bench/ unless
# OVRIN_HOST (the program) and OVRIN_BUNDLE (our bundle) are given.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-render-bench"
zamcomp=/usr/lib/vst3/ZamComp.vst3
runs="${RUNS:-10}"

for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "render_bench: needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -d "$zamcomp" ] || { echo "render_bench: needs $zamcomp (apt-get install zam-plugins)" >&2; exit 1; }

if [ -z "${OVRIN_HOST:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF \
    -DOVRIN_BUILD_BENCHMARKS=OFF -DOVRIN_LAYERS="filters;vst3;framework;plugin;hosting;tools" >/dev/null
  cmake --build "$build" --target ovrin-host make-demo-audio OvrinColoredCompressor -j "$(nproc)" >/dev/null
  OVRIN_HOST="$build/tools/ovrin-host/ovrin-host"
  OVRIN_BUNDLE="$build/OvrinColoredCompressor.vst3"
  generator="$build/tools/demo-audio/make-demo-audio"
else
  generator="${MAKE_DEMO_AUDIO:?set MAKE_DEMO_AUDIO to the make-demo-audio program}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$generator" "$work/ten-minutes.wav" 600 48000

# The same settings for both: a threshold of -20 dB, the tool's defaults otherwise.
render=("$OVRIN_HOST" render "$work/ten-minutes.wav")
hyperfine --warmup 2 --runs "$runs" -N --export-json "$work/render.json" \
  -n ours "${render[*]} $work/ours.wav --plugin $OVRIN_BUNDLE --set Threshold=-20 --quiet" \
  -n zamcomp "${render[*]} $work/zamcomp.wav --plugin $zamcomp --set Threshold=-20 --quiet"

python3 - "$work/render.json" <<'PYTHON'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = results["ours"], results["zamcomp"]
print(f"\nmean ours {ours['mean']:.3f} s (sd {ours['stddev']:.3f}), "
      f"ZamComp {theirs['mean']:.3f} s (sd {theirs['stddev']:.3f})")
print(f"ZamComp / ours: {theirs['mean'] / ours['mean']:.2f}  "
      f"(medians {theirs['median'] / ours['median']:.2f})")
PYTHON
