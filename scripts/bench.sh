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

echo "running graph_bench (about two minutes)..." >&2
"$build/bench/graph_bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_format=json "$@" >"$build/graph_bench.json"

python3 - "$build/graph_bench.json" <<'EOF'
import json, sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}
cv = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "cv"}

def figure(name):
    r = median[name]
    return r["ms_per_rebuild"] if "ms_per_rebuild" in r else r["ns_per_sample"]

print(f"{'benchmark (median of 9)':28} {'value':>10} {'unit':10} {'cv':>6}  other")
for name, r in median.items():
    unit = "ms/rebuild" if "ms_per_rebuild" in r else "ns/sample"
    key = "ms_per_rebuild" if "ms_per_rebuild" in r else "ns_per_sample"
    other = "  ".join(f"{k}={r[k]:.3g}" for k in ("direct_share", "subnormal_share", "ns_per_entry") if k in r)
    print(f"{name:28} {r[key]:10.3f} {unit:10} {cv[name][key]:6.1%}  {other}")

print("\nratios")
for name in median:
    if name.startswith("graph_table/"):
        size = name.split("/")[1]
        if f"fused/{size}" in median:
            print(f"  graph / fused at {size:>4} frames: {figure(name) / figure(f'fused/{size}'):.2f}")
noise = "graph_signal/noise"
for tail in ("graph_signal/tail", "graph_signal/tail_ftz"):
    if tail in median and noise in median:
        print(f"  {tail.split('/')[1]} / noise: {figure(tail) / figure(noise):.2f}")
EOF
