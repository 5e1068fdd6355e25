#!/usr/bin/env bash
# The CLAP module as a host's loader sees it: it exports exactly clap_entry.
#   check_exports.sh MODULE.clap
set -euo pipefail
module="${1:?usage: check_exports.sh MODULE.clap}"
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
echo "exports: $exports"
if [ "$exports" != "clap_entry " ]; then
  echo "FAIL: the exports must be exactly clap_entry" >&2
  exit 1
fi
