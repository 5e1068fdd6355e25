#!/usr/bin/env bash
# ns/sample of the LV2 bundle through lilv beside the VST 3 bundle through our
# host library and beside Debian's x42 darc through lilv, in one run of
# bench/lv2_bench (Release, in build-modbench/): nine repetitions interleaved at
# random, medians and their ratios.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/google_bench.sh"
run_google_bench lv2_bench "about a minute" "$@"
report_google_bench lv2_bench <<'PYTHON'
import bench_json
stats, errors = bench_json.results()
print(f"\n{'median of 9':14} {'ns/sample':>9} {'cv':>6}")
for name, s in stats.items():
    print(f"{name:14} {s['median']['per_sample'] * 1e9:9.2f} {s['cv']['per_sample']:6.1%}")
for name, (_, message) in errors.items():
    print(f"{name:14} not measured: {message}")
for peer, title in (("vst3", "LV2 / VST 3"), ("darc", "ours / x42 darc, both LV2")):
    pairs = [n for n in stats if n.startswith("lv2/") and f"{peer}/{n[4:]}" in stats]
    if pairs:
        print(f"\nratios of medians, {title}")
    for name in pairs:
        ours, theirs = (stats[k]["median"]["per_sample"] for k in (name, f"{peer}/{name[4:]}"))
        print(f"  {name[4:]:>4} frames: {ours / theirs:.3f}")
PYTHON
