#!/usr/bin/env bash
# Whole-process time of `ovrin-host render` on a ten-minute mono 48 kHz 16-bit
# file (the demo loop, generated at that length), through our module and through
# Debian's ZamComp, and of a plain libsndfile copy of the same file
# (sndfile-convert, the floor that file I/O sets), in the same hyperfine run.
# Prints hyperfine's table, the three medians and means, and the ratios. Builds a
# Release tree in build-render-bench/ unless OVRIN_HOST (the program) and
# OVRIN_BUNDLE (our bundle) are given.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-render-bench"
zamcomp=/usr/lib/vst3/ZamComp.vst3
runs="${RUNS:-10}"

for tool in hyperfine python3 sndfile-convert; do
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
  -n zamcomp "${render[*]} $work/zamcomp.wav --plugin $zamcomp --set Threshold=-20 --quiet" \
  -n copy "sndfile-convert $work/ten-minutes.wav $work/copy.wav"

python3 - "$work/render.json" <<'PYTHON'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}

def spread(r):
    """Median with half the interquartile range, and mean with the standard deviation."""
    q = statistics.quantiles(r["times"], n=4)
    return (f"median {r['median']:.3f} s ± {(q[2] - q[0]) / 2:.3f}, "
            f"mean {r['mean']:.3f} s ± {r['stddev']:.3f}")

names = {"ours": "ours", "zamcomp": "ZamComp", "copy": "sndfile-convert"}
print()
for key, name in names.items():
    print(f"{name:16} {spread(results[key])}")
ours, theirs, copy = (results[k] for k in ("ours", "zamcomp", "copy"))
print(f"ZamComp / ours:          medians {theirs['median'] / ours['median']:.2f}  "
      f"means {theirs['mean'] / ours['mean']:.2f}   (goal: at least 3)")
print(f"ours / sndfile-convert:  medians {ours['median'] / copy['median']:.2f}  "
      f"means {ours['mean'] / copy['mean']:.2f}   (goal: at most 1.5)")
PYTHON
