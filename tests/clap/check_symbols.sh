#!/usr/bin/env bash
# The CLAP module as a host's loader sees it: it exports exactly clap_entry,
# and carries no symbol of the VST 3 layer or its COM objects, inside or out.
#   check_symbols.sh MODULE.clap
set -euo pipefail
module=$1
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
echo "exports: $exports"
status=0
if [ "$exports" != "clap_entry " ]; then
  echo "FAIL: the exports must be exactly clap_entry" >&2
  status=1
fi
vst3=$(nm -C "$module" | grep -E 'vst3::|FUnknown|IPlugVST3|ComObject' || true)
if [ -n "$vst3" ]; then
  echo "FAIL: $(printf '%s\n' "$vst3" | wc -l) VST 3 symbols, e.g.:" >&2
  printf '%s\n' "$vst3" | head -5 >&2
  status=1
fi
exit $status
