#!/usr/bin/env bash
# Runs a program built for Windows under wine64, headless, in a private prefix
# inside the build folder (OVRIN_WINEPREFIX, or <build folder>/wineprefix).
#   cmake/wine-run.sh PROGRAM.exe ARGS...
# Windows line ends are turned into Unix ones on the way out.
#
# A program that crashes under wine may still exit with status 0, so a
# GoogleTest run (one with --gtest_filter) counts as passed only if it also
# printed GoogleTest's closing summary line.
set -uo pipefail

program=$1; shift
if [ -z "${OVRIN_WINEPREFIX:-}" ]; then
  # The build folder is the nearest parent holding CMakeCache.txt.
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run: no build folder above $program" >&2; exit 2; }
  OVRIN_WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX=$OVRIN_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEARCH=win64

# The first start in a new prefix creates it; with tests starting in parallel
# only one may do that.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || wine wineboot --init >/dev/null 2>&1
    wineserver -w
  ) 9>"$WINEPREFIX.lock"
fi

gtest_run=0
for arg in "$@"; do
  case $arg in --gtest_filter=*) gtest_run=1 ;; esac
done

if [ $gtest_run = 0 ]; then
  wine "$program" "$@" | tr -d '\r'
  exit "${PIPESTATUS[0]}"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
wine "$program" "$@" | tr -d '\r' | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" = 0 ] && ! grep -qE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$log"; then
  echo "wine-run: $program ended without GoogleTest's summary (crashed?)" >&2
  exit 1
fi
exit "$status"
