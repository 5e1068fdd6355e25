#!/usr/bin/env bash
# Builds the benchmarks (Release, into build-bench/), runs them nine times and prints
# the median of each figure with the ratios between them. Extra arguments go to the
# benchmark program (e.g. --benchmark_filter=fused).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DOVRIN_BUILD_TESTS=OFF -DOVRIN_LAYERS="filters;plugin" >/dev/null
cmake --build "$build" --target graph_bench -j "$(nproc)" >/dev/null

echo "running graph_bench (about three minutes)..." >&2
# Repetitions are interleaved at random, so that a slow spell of the machine spreads
# over all benchmarks instead of skewing one of them, and with it a ratio.
"$build/bench/graph_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$build/graph_bench.json"

python3 - "$build/graph_bench.json" <<'PYTHON'
import json, sys

stats = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    stats.setdefault(run["run_name"], {})[run["aggregate_name"]] = run

def figure(name, stat="median"):
    """(value, unit, counter): ms per rebuild for the rebuild, ns per sample otherwise."""
    run = stats[name][stat]
    if "per_rebuild" in run:
        return run["per_rebuild"] * 1e3, "ms/rebuild", "per_rebuild"
    return run["per_sample"] * 1e9, "ns/sample", "per_sample"

def order(name):
    return [int(part) if part.isdigit() else part for part in name.split("/")]

print(f"{'median of 9':24} {'value':>9} {'unit':10} {'cv':>6}  other")
for name in sorted(stats, key=order):
    value, unit, key = figure(name)
    run = stats[name]["median"]
    other = [f"{k}={run[k]:.3g}" for k in ("direct_share", "subnormal_share") if k in run]
    if "per_entry" in run:
        other.append(f"per_entry={run['per_entry'] * 1e9:.1f} ns")
    print(f"{name:24} {value:9.2f} {unit:10} {stats[name]['cv'][key]:6.1%}  {'  '.join(other)}")

print("\nratios of medians")
for name in sorted(stats, key=order):
    size = name.split("/")[-1]
    if name.startswith("graph_table/") and f"fused/{size}" in stats:
        print(f"  graph / fused, {size:>4} frames: {figure(name)[0] / figure(f'fused/{size}')[0]:.2f}")
for tail in ("tail", "tail_ftz"):
    if f"graph_signal/{tail}" in stats and "graph_signal/noise" in stats:
        ratio = figure(f"graph_signal/{tail}")[0] / figure("graph_signal/noise")[0]
        print(f"  {tail} / noise, 256 frames: {ratio:.2f}")
PYTHON

# ---------------------------------------------------------------------------
# The built bundle against Debian's ZamComp, both through the host library: a full
# build (framework, plug-in and host library) in build-modbench/. Skipped with
# OVRIN_MODULE_BENCH=0.
if [[ "${OVRIN_MODULE_BENCH:-1}" != 0 ]]; then
  modbuild="$root/build-modbench"
  cmake -S "$root" -B "$modbuild" -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$modbuild" --target module_bench -j "$(nproc)" >/dev/null

  echo "running module_bench (about a minute and a half)..." >&2
  "$modbuild/bench/module_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_format=json >"$modbuild/module_bench.json"

  python3 - "$modbuild/module_bench.json" <<'PYTHON'
import json, sys

stats = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    stats.setdefault(run["run_name"].removesuffix("/real_time"), {})[run["aggregate_name"]] = run

def figure(name):
    """(median, unit, cv): ns per sample for processing, us per instance for creation."""
    run, cv = stats[name]["median"], stats[name]["cv"]
    if "per_sample" in run:
        return run["per_sample"] * 1e9, "ns/sample", cv["per_sample"]
    return run["real_time"], run["time_unit"] + "/instance", cv["real_time"]

print(f"\n{'median of 9':20} {'value':>9} {'unit':12} {'cv':>6}  other")
for name in stats:
    value, unit, cv = figure(name)
    run = stats[name]["median"]
    other = [f"gain_dB={run['gain_dB']:.2f}"] if "gain_dB" in run else []
    other += [run["label"]] if run.get("label") else []
    print(f"{name:20} {value:9.2f} {unit:12} {cv:6.1%}  {'  '.join(other)}")

print("\nratios of medians, ours / ZamComp (ZamComp: 32-bit)")
for ours in stats:
    theirs = "zamcomp/" + ours.split("/", 1)[1].replace("f64", "f32")
    if ours.startswith("ours/") and theirs in stats:
        print(f"  {ours.split('/', 1)[1]:10} {figure(ours)[0] / figure(theirs)[0]:8.2f}")
PYTHON
fi

[[ "${OVRIN_LV2_BENCH:-1}" == 0 ]] || bash "$root/bench/lv2_bench.sh"  # LV2 beside VST 3
