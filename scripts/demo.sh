#!/usr/bin/env bash
# Builds the plug-ins and ovrin-host (no tests), installs the bundles for this
# user into ~/.vst3 and ~/.lv2 (where hosts look for one user's plug-ins;
# `cmake --build build --target uninstall-user` removes them again) and runs
# the main job: the demo loop rendered through the installed module with
# "Serial Compression", and the static curve of the same settings. Results go
# to out/.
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
