#!/usr/bin/env bash
# ns/sample of the LV2 bundle through lilv beside the VST 3 bundle through our
# host library and beside Debian's x42 darc through lilv, in one run of
# bench/lv2_bench (Release, in build-modbench/): nine repetitions interleaved at
# random, medians and their ratios.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-modbench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lv2_bench -j "${JOBS:-$(nproc)}" >/dev/null
echo "running lv2_bench (about a minute)..." >&2
"$build/bench/lv2_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$build/lv2_bench.json"
python3 - "$build/lv2_bench.json" <<'PYTHON'
import json, sys
stats, errors = {}, {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    name = run["run_name"].removesuffix("/real_time")
    if run.get("error_occurred"):
        errors[name] = run["error_message"]
    elif "aggregate_name" in run:
        stats.setdefault(name, {})[run["aggregate_name"]] = run
print(f"\n{'median of 9':14} {'ns/sample':>9} {'cv':>6}")
for name, s in stats.items():
    print(f"{name:14} {s['median']['per_sample'] * 1e9:9.2f} {s['cv']['per_sample']:6.1%}")
for name, message in errors.items():
    print(f"{name:14} not measured: {message}")
for peer, title in (("vst3", "LV2 / VST 3"), ("darc", "ours / x42 darc, both LV2")):
    pairs = [n for n in stats if n.startswith("lv2/") and f"{peer}/{n[4:]}" in stats]
    if pairs:
        print(f"\nratios of medians, {title}")
    for name in pairs:
        ours, theirs = (stats[k]["median"]["per_sample"] for k in (name, f"{peer}/{name[4:]}"))
        print(f"  {name[4:]:>4} frames: {ours / theirs:.3f}")
PYTHON
