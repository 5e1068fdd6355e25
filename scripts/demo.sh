#!/usr/bin/env bash
# Builds the project, installs the VST 3 bundle into ~/.vst3 (where hosts look
# for it) and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build
build/tools/demo/ovrin-demo
