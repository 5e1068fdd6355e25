#!/usr/bin/env bash
# A real Ardour session, headless: the plug-in renders on a track and its
# settings come back after the session is saved, closed and reopened.
# Usage: ardour_lv2.sh RECIPE LV2_DIR URI
set -euo pipefail
recipe=$1 lv2_dir=$2 uri=$3
if [ ! -x "$recipe" ] || ! command -v ardour7-lua >/dev/null; then
  echo "SKIP: the headless Ardour recipe or ardour7-lua is not installed"
  exit 77
fi
export LV2_PATH=$lv2_dir:/usr/lib/lv2
run_session() {
  STEP_TIMEOUT=${STEP_TIMEOUT:-120} "$recipe" test -t LV2 -p "$uri" -r 48000 \
    -s Threshold=-20 -s "Makeup Gain=6" -s Dry/Wet=0.75 -s Quality=0.2 -s Softness=-3 \
    -s Attack=25.75 -s Color=0.25 2>&1 | tee /dev/stderr | grep -q "^RESULT: PASS"
}
# Headless Ardour 7 sometimes dies while its 'process' step shuts down (heap
# corruption reported by glibc), with any LV2 plug-in, Debian's own peers too:
# about one run in six. A fault of ours fails every attempt, so three attempts
# keep the test strict without failing on the host's own crash.
for attempt in 1 2 3; do
  run_session && exit 0
  echo "attempt $attempt failed" >&2
done
exit 1
