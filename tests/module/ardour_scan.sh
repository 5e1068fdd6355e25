#!/usr/bin/env bash
# A real third-party host's scanner must find the plug-in and cache it.
# The scanner exits 0 even when a module fails to load, so judge its output.
# Usage: ardour_scan.sh BUNDLE.vst3
set -euo pipefail
bundle=$1
lib=/usr/lib/ardour7
scanner=$lib/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
  echo "SKIP: $scanner not installed (Debian package ardour)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A cache and config of its own, so that the user's host settings stay untouched.
output=$(XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config LD_LIBRARY_PATH=$lib \
  timeout 120 "$scanner" -f "$bundle" 2>&1)
echo "$output"
grep -q "Found Plugin: OvrinColoredCompressor" <<<"$output"
grep -q "Saved VST3 plugin cache" <<<"$output"
