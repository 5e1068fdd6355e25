#!/usr/bin/env bash
# ns per stereo frame of the stereo LV2 bundle beside the stereo peers installed
# on the machine, in one run of bench/stereo_bench (Release, in build-modbench/):
# nine repetitions interleaved at random, medians, and ours over each peer.
# A peer that is missing or cannot be measured is listed with the reason.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/google_bench.sh"
run_google_bench stereo_bench "about two minutes" "$@"
report_google_bench stereo_bench <<'PYTHON'
import bench_json
stats, errors = bench_json.results()

def order(name):
    """By block size, ours first, then the peers by name."""
    peer, frames = name.rsplit("/", 1)
    return int(frames), peer != "ours", peer

print(f"\n{'median of 9':22} {'ns/frame':>8} {'cv':>6} {'gain_dB':>8}  plug-in")
for name in sorted(stats, key=order):
    s = stats[name]
    m = s["median"]
    print(f"{name:22} {m['per_frame'] * 1e9:8.2f} {s['cv']['per_frame']:6.1%} "
          f"{m['gain_dB']:8.2f}  {m.get('label', '')}")
for name in sorted(errors, key=order):
    label, message = errors[name]
    print(f"{name:22} not measured: {label}: {message}")
for frames in (64, 256):
    ours = stats.get(f"ours/{frames}")
    peers = {n: s for n, s in stats.items() if n.endswith(f"/{frames}") and not n.startswith("ours/")}
    if ours and peers:
        print(f"\nratios of medians at {frames} frames, ours / peer, fastest peer first")
        for name, s in sorted(peers.items(), key=lambda item: item[1]["median"]["per_frame"]):
            ratio = ours["median"]["per_frame"] / s["median"]["per_frame"]
            print(f"  {s['median'].get('label', name):30} {ratio:.3f}")
PYTHON
