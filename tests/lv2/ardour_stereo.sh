#!/usr/bin/env bash
# The stereo plug-in in real Ardour sessions, headless, in both formats: on a
# stereo track as one instance, rendered and restored; and with a side-chain
# track, against a known answer. A constant key at -6 dBFS must take exactly
# the reduction the plug-in's own meter shows for it in our host (ovrin-host
# render --meter); a silent key none, although the main signal alone would be
# compressed. With a side-chain connected, Ardour leaves the plug-in out of a
# track bounce, so the recipe checks its master export instead.
# Usage: ardour_stereo.sh RECIPE LV2_DIR URI VST3_BUNDLE OVRIN_HOST
set -euo pipefail
recipe=$1 lv2_dir=$2 uri=$3 vst3_bundle=$4 host=$5
if [ ! -x "$recipe" ] || ! command -v ardour7-lua >/dev/null; then
  echo "SKIP: the headless Ardour recipe or ardour7-lua is not installed"
  exit 77
fi
export LV2_PATH=$lv2_dir:/usr/lib/lv2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Headless Ardour 7 sometimes dies while a step shuts down, with Debian's own
# plug-ins too (about one run in six); a fault of ours fails every attempt.
# Six sessions run here, so each gets four attempts: the host's own crash
# then fails the test in well under one run in a hundred.
session() {
  local attempt
  for attempt in 1 2 3 4; do
    if STEP_TIMEOUT=${STEP_TIMEOUT:-120} "$recipe" test -r 48000 "$@" 2>&1 | tee /dev/stderr |
      grep -q "^RESULT: PASS"; then
      return 0
    fi
    echo "attempt $attempt failed" >&2
  done
  return 1
}

"$recipe" gen "$work/main.wav" -r 48000 -c 2 >/dev/null
"$recipe" gen "$work/key.wav" -r 48000 freq=0 levels=-6 >/dev/null
"$recipe" gen "$work/silence.wav" -r 48000 levels=-inf >/dev/null
keyed=(-s Sidechain=1 -s Threshold=-30 -s Slope=20 -s Attack=1)
"$host" render "$work/main.wav" "$work/ours.wav" --plugin "$vst3_bundle" --quiet \
  --sidechain "$work/key.wav" --set Threshold=-30 --set Slope=20 --set Attack=1 \
  --meter "$work/meter.csv"
# The key is steady: the last block's reduction is the one every block shows.
reduction=$(tail -n 1 "$work/meter.csv" | cut -d, -f2)
echo "the plug-in's meter reads $reduction dB for the key in our host"

for format in LV2 VST3; do
  if [ "$format" = LV2 ]; then
    plugin=(-t LV2 -p "$uri")
  else
    plugin=(-t VST3 -b "$vst3_bundle" -p "Ovrin Colored Compressor Stereo")
  fi
  echo "== $format: a stereo track, rendered and restored"
  session "${plugin[@]}" -c 2 -s Threshold=-20 -s "Makeup Gain=6" -s Dry/Wet=0.75 -s Color=0.25
  echo "== $format: a constant key"
  session "${plugin[@]}" -i "$work/main.wav" "${keyed[@]}" --sidechain "$work/key.wav" \
    -g "-$reduction" --skip 4800
  echo "== $format: a silent key"
  session "${plugin[@]}" -i "$work/main.wav" "${keyed[@]}" --sidechain "$work/silence.wav" -g 0
done
