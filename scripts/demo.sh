#!/usr/bin/env bash
# Builds the plug-ins and ovrin-host (no tests), installs the bundles for this
# user into ~/.vst3, ~/.lv2 and ~/.clap (where hosts look for one user's
# plug-ins; `cmake --build build --target uninstall-user` removes them again)
# and runs the main job: the demo loop rendered through the installed module
# with "Serial Compression", and the static curve of the same settings; then
# the stereo loop through the stereo plug-in, with its meter. Results go to
# out/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || scripts/install-deps.sh demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DOVRIN_BUILD_TESTS=OFF -DOVRIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)"
cmake --build build --target install-user
mkdir -p out
host=build/tools/ovrin-host/ovrin-host
plugin="$HOME/.vst3/OvrinColoredCompressor.vst3"
settings=(--plugin "$plugin" --preset "Serial Compression" --set Threshold=-20)
"$host" render tools/demo-audio/drum-and-bass-loop.flac out/drum-and-bass-loop-serial.wav "${settings[@]}"
"$host" measure curve "${settings[@]}" --output out/static-curve.png
# The stereo plug-in on the stereo loop, as one instance with linked detection,
# and its own gain-reduction meter beside the estimate from the files.
stereo=(--plugin "$HOME/.vst3/OvrinColoredCompressorStereo.vst3" --preset "Serial Compression"
  --set Threshold=-20)
"$host" render tools/demo-audio/drum-and-bass-loop-stereo.flac out/drum-and-bass-loop-stereo-serial.wav \
  "${stereo[@]}" --meter out/stereo-meter.csv
"$host" measure reduction tools/demo-audio/drum-and-bass-loop-stereo.flac \
  out/drum-and-bass-loop-stereo-serial.wav --meter out/stereo-meter.csv --output out/stereo-reduction.png
