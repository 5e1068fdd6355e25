#!/usr/bin/env bash
# ns per stereo frame of the stereo LV2 bundle beside the stereo peers installed
# on the machine, in one run of bench/stereo_bench (Release, in build-modbench/):
# nine repetitions interleaved at random, medians, and ours over each peer.
# A peer that is missing or cannot be measured is listed with the reason.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-modbench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target stereo_bench -j "${JOBS:-$(nproc)}" >/dev/null
echo "running stereo_bench (about two minutes)..." >&2
"$build/bench/stereo_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$build/stereo_bench.json"
python3 - "$build/stereo_bench.json" <<'PYTHON'
import json, sys
stats, errors = {}, {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    name = run["run_name"].removesuffix("/real_time")
    if run.get("error_occurred"):
        errors[name] = f"{run.get('label', name)}: {run['error_message']}"
    elif "aggregate_name" in run:
        stats.setdefault(name, {})[run["aggregate_name"]] = run
print(f"\n{'median of 9':22} {'ns/frame':>8} {'cv':>6} {'gain_dB':>8}  plug-in")
for name, s in stats.items():
    m = s["median"]
    print(f"{name:22} {m['per_frame'] * 1e9:8.2f} {s['cv']['per_frame']:6.1%} "
          f"{m['gain_dB']:8.2f}  {m.get('label', '')}")
for name, message in errors.items():
    print(f"{name:22} not measured: {message}")
for frames in (64, 256):
    ours = stats.get(f"ours/{frames}")
    peers = {n: s for n, s in stats.items() if n.endswith(f"/{frames}") and not n.startswith("ours/")}
    if ours and peers:
        print(f"\nratios of medians at {frames} frames, ours / peer")
        for name, s in sorted(peers.items(), key=lambda item: item[1]["median"]["per_frame"]):
            ratio = ours["median"]["per_frame"] / s["median"]["per_frame"]
            print(f"  {s['median'].get('label', name):30} {ratio:.3f}")
PYTHON
