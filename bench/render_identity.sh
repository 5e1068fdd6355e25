#!/usr/bin/env bash
# Renders one input with a set of settings (Color at 0 and not, both presets,
# 32 and 64-bit processing, several block sizes) through the modules of two
# builds, with the second build's ovrin-host for both, and compares the
# samples and the saved states byte for byte: a change meant to be invisible
# must leave every sample as it was. (The files themselves may differ in the
# time stamp libsndfile writes into the header of float formats.)
#
#   bash bench/render_identity.sh BUILD_BEFORE BUILD_AFTER
# BUILD_BEFORE needs OvrinColoredCompressor.vst3; BUILD_AFTER also
# tools/ovrin-host/ovrin-host and tools/demo-audio/make-demo-audio.
set -euo pipefail

before="${1:?usage: render_identity.sh BUILD_BEFORE BUILD_AFTER}"
after="${2:?usage: render_identity.sh BUILD_BEFORE BUILD_AFTER}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$after/tools/demo-audio/make-demo-audio" "$work/in.wav" 20 48000

cases=(
  "--preset|Serial Compression|--set|Threshold=-20"
  "--preset|Parallel Compression|--set|Threshold=-30|--set|Makeup Gain=6"
  "--set|Threshold=-25|--set|Color=0.3|--set|Quality=0.05|--set|Slope=4"
  "--set|Threshold=-15|--set|Color=-0.5|--set|Quality=0.2|--set|Slope=1.5|--set|Softness=-4"
  "--set|Threshold=-35|--set|Color=0.5|--set|Quality=0.01|--set|Slope=100|--set|Softness=0|--set|Dry/Wet=0.7"
  "--set|Threshold=-20|--set|Slope=3|--precision|32|--block|64"
  "--set|Threshold=-10|--set|Color=0.1|--sample-format|double|--block|4096"
)
# The format chunk and the samples of a RIFF file, as one byte string.
same_samples() {
  python3 - "$1" "$2" <<'PYTHON'
import struct, sys
def essentials(path):
    data, chunks, at = open(path, "rb").read(), {}, 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        chunks[name] = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return chunks.get(b"fmt "), chunks.get(b"data")
sys.exit(0 if essentials(sys.argv[1]) == essentials(sys.argv[2]) else 1)
PYTHON
}

host="$after/tools/ovrin-host/ovrin-host"
status=0
for n in "${!cases[@]}"; do
  IFS='|' read -r -a settings <<<"${cases[$n]}"
  for build in before after; do
    dir="$before"
    [ "$build" = after ] && dir="$after"
    # Long enough a settle for the table to be complete before the first block.
    "$host" render "$work/in.wav" "$work/$build-$n.wav" \
      --plugin "$dir/OvrinColoredCompressor.vst3" "${settings[@]}" --settle 300 \
      --save-state "$work/$build-$n.state" --quiet
  done
  if same_samples "$work/before-$n.wav" "$work/after-$n.wav" &&
    cmp -s "$work/before-$n.state" "$work/after-$n.state"; then
    echo "identical: ${settings[*]}"
  else
    echo "DIFFERENT: ${settings[*]}"
    status=1
  fi
done
exit $status
