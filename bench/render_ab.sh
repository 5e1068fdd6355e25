#!/usr/bin/env bash
# Two builds' `ovrin-host render` of the ten-minute file, each with its own
# module, beside a plain libsndfile copy, in alternating rounds of one run each
# (every round starts with another of the three): the medians, and the median
# of each round's own ratios, which a machine whose speed drifts between
# rounds cannot move. For a change meant to make renders faster.
#
#   bash bench/render_ab.sh BUILD_BEFORE BUILD_AFTER [ROUNDS]
# Each build needs tools/ovrin-host/ovrin-host and OvrinColoredCompressor.vst3;
# BUILD_AFTER also tools/demo-audio/make-demo-audio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/hyperfine_rounds.sh"

[ $# -ge 2 ] || { echo "usage: $0 BUILD_BEFORE BUILD_AFTER [ROUNDS]" >&2; exit 2; }
before="$(cd "$1" && pwd)"
after="$(cd "$2" && pwd)"
rounds="${3:-12}"
for tool in hyperfine python3 sndfile-convert; do
  command -v "$tool" >/dev/null || { echo "render_ab: needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$after/tools/demo-audio/make-demo-audio" "$work/ten-minutes.wav" 600 48000

render() {  # build, output name
  echo "$1/tools/ovrin-host/ovrin-host render $work/ten-minutes.wav $work/$2.wav" \
    "--plugin $1/OvrinColoredCompressor.vst3 --set Threshold=-20 --quiet"
}
commands=(
  before "$(render "$before" before)"
  after "$(render "$after" after)"
  copy "sndfile-convert $work/ten-minutes.wav $work/copy.wav"
)
run_in_rounds "$work/round" "$rounds" 1 \
  "rm -f $work/before.wav $work/after.wav $work/copy.wav" "${commands[@]}" >/dev/null

PYTHONPATH="$root/bench" python3 - "$work"/round-*.json <<'PYTHON'
import statistics, sys
import hyperfine_rounds
times, rounds = hyperfine_rounds.load(sys.argv[1:])
for name in ("before", "after", "copy"):
    q = statistics.quantiles(times[name], n=4)
    print(f"{name:7} median {statistics.median(times[name]) * 1e3:6.1f} ms  "
          f"quartiles {q[0] * 1e3:6.1f} {q[2] * 1e3:6.1f} ms")
def within(a, b):
    return hyperfine_rounds.within_rounds(rounds, a, b)
print(f"within rounds: after / before {within('after', 'before'):.3f}  "
      f"before / copy {within('before', 'copy'):.2f}  after / copy {within('after', 'copy'):.2f}"
      f"  ({len(rounds)} rounds)")
PYTHON
