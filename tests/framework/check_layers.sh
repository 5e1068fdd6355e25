#!/usr/bin/env bash
# The core and the editor know no plug-in format: nothing under
# framework/core/ or framework/editor/ includes a format's ABI declarations,
# headers or adapter.
#   check_layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_layers.sh SOURCE_DIR}"
pattern='#[[:space:]]*include[[:space:]]*[<"](vst3/|clap/|lv2/|framework/(vst3|lv2|clap)/)'
if grep -rnE "$pattern" framework/core framework/editor; then
  echo "a format reached from the core or the editor"
  exit 1
fi
