#!/usr/bin/env bash
# Builds the project, installs the VST 3 bundle into ~/.vst3 (where hosts look
# for it) and runs the main job: the demo loop rendered through the installed
# module with "Serial Compression", and the static curve of the same settings.
# Results go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build
mkdir -p out
host=build/tools/ovrin-host/ovrin-host
plugin="$HOME/.vst3/OvrinColoredCompressor.vst3"
settings=(--plugin "$plugin" --preset "Serial Compression" --set Threshold=-20)
"$host" render tools/demo-audio/drum-and-bass-loop.flac out/drum-and-bass-loop-serial.wav "${settings[@]}"
"$host" measure curve "${settings[@]}" --output out/static-curve.png
