#!/usr/bin/env bash
# Whole-process time of `ovrin-host render` on a ten-minute mono 48 kHz 16-bit
# file (the demo loop, generated at that length), through our module and through
# Debian's ZamComp, and of a plain libsndfile copy of the same file
# (sndfile-convert, the floor that file I/O sets), in alternating rounds of one run;
# every run writes a fresh output name (replacing a file costs a copy much of
# its time). Then a 60-second render through our module with Slope moving every
# 256-sample block, against real time. Prints hyperfine's tables, the medians
# and means, and the ratios, within rounds and of the medians (the last line,
# "render:", carries those within rounds for scripts/bench.sh). Builds a
# Release tree in build-render-bench/ unless OVRIN_HOST (the program) and
# OVRIN_BUNDLE (our bundle) are given.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/hyperfine_rounds.sh"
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
  cmake --build "$build" --target ovrin-host make-demo-audio OvrinColoredCompressor -j "${JOBS:-$(nproc)}" >/dev/null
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
commands=(
  ours "${render[*]} $work/ours.wav --plugin $OVRIN_BUNDLE --set Threshold=-20 --quiet"
  zamcomp "${render[*]} $work/zamcomp.wav --plugin $zamcomp --set Threshold=-20 --quiet"
  copy "sndfile-convert $work/ten-minutes.wav $work/copy.wav"
)
# One repetition of each per round by default; see bench/hyperfine_rounds.sh.
rounds="${ROUNDS:-$runs}"
run_in_rounds "$work/render" "$rounds" $(( (runs + rounds - 1) / rounds )) \
  "rm -f $work/ours.wav $work/zamcomp.wav $work/copy.wav" "${commands[@]}"

# A curve setting drawn as a line: Slope takes a new value at every block.
"$generator" "$work/minute.wav" 60 48000
python3 - "$work/slope.txt" <<'PYTHON'
import sys
with open(sys.argv[1], "w") as points:
    for block in range(60 * 48000 // 256):
        points.write(f"{block * 256}smp Slope={2 + 6 * (block % 1000) / 1000:.4f}\n")
PYTHON
hyperfine --warmup 1 --runs "$runs" -N --export-json "$work/automated.json" \
  --prepare "rm -f $work/automated.wav" \
  -n automated "$OVRIN_HOST render $work/minute.wav $work/automated.wav --plugin $OVRIN_BUNDLE --block 256 --automation $work/slope.txt --set Threshold=-20 --quiet"

PYTHONPATH="$root/bench" python3 - "$work/automated.json" "$work"/render-*.json <<'PYTHON'
import statistics, sys
import hyperfine_rounds
times, _ = hyperfine_rounds.load(sys.argv[1:])
_, rounds = hyperfine_rounds.load(sys.argv[2:])
results = {name: {"times": t, "median": statistics.median(t), "mean": statistics.mean(t),
                  "stddev": statistics.stdev(t) if len(t) > 1 else 0.0}
           for name, t in times.items()}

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
zamcomp_over_ours = hyperfine_rounds.within_rounds(rounds, "zamcomp", "ours")
ours_over_copy = hyperfine_rounds.within_rounds(rounds, "ours", "copy")
print(f"ZamComp / ours:          within rounds {zamcomp_over_ours:.2f}  "
      f"medians {theirs['median'] / ours['median']:.2f}  "
      f"means {theirs['mean'] / ours['mean']:.2f}   (goal: at least 3)")
print(f"ours / sndfile-convert:  within rounds {ours_over_copy:.2f}  "
      f"medians {ours['median'] / copy['median']:.2f}  "
      f"means {ours['mean'] / copy['mean']:.2f}   (goal: at most 1.5)")
automated = results["automated"]
print(f"automated Slope, 60 s:   {spread(automated)}, "
      f"{60 / automated['median']:.0f}x real time (goal: at least 50)")
print(f"render: zamcomp_over_ours {zamcomp_over_ours:.3f} "
      f"ours_over_copy {ours_over_copy:.3f} "
      f"automated_speed {60 / automated['median']:.1f} "
      f"ours_s {ours['median']:.3f} zamcomp_s {theirs['median']:.3f} copy_s {copy['median']:.3f} "
      f"automated_s {automated['median']:.3f}")
PYTHON
