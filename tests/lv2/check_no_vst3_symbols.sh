#!/usr/bin/env bash
# The LV2 binary is built on the core and the LV2 adapter only: no symbol of
# the VST 3 adapter, its ABI declarations or its COM objects may be in it,
# local ones included.
#   check_no_vst3_symbols.sh BINARY
set -euo pipefail
binary="${1:?usage: check_no_vst3_symbols.sh BINARY}"
symbols="$(nm -C "$binary")"
[ -n "$symbols" ] || { echo "no symbols in $binary (stripped?)"; exit 1; }
if grep -Ei 'vst3|ComObject|FUnknown|IPluginFactory|IPlugView|IBStream' <<<"$symbols"; then
  echo "VST 3 symbols in $binary"
  exit 1
fi
