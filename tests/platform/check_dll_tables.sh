#!/usr/bin/env bash
# A Windows module as a host's loader sees it: it exports exactly its entry
# points (by default the VST 3 module's GetPluginFactory, InitDll and ExitDll)
# and imports nothing but Windows system DLLs (no MinGW C++ runtime, libgcc or
# winpthreads, which no host ships); its PE header asks for Windows 8 (6.2),
# the first with WaitOnAddress, so that an older Windows refuses it instead of
# failing while resolving that import.
#   check_dll_tables.sh OBJDUMP MODULE [EXPORT...]
set -euo pipefail
objdump=$1 module=$2
shift 2
if [ $# -eq 0 ]; then set -- ExitDll GetPluginFactory InitDll; fi
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
tables=$("$objdump" -p "$module")

exports=$(printf '%s\n' "$tables" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ')
imports=$(printf '%s\n' "$tables" | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
echo "exports: $exports"
echo "imports: $imports"

status=0
if [ "$exports" != "$expected" ]; then
  echo "FAIL: the exports must be exactly $expected" >&2
  status=1
fi
[ -n "$imports" ] || { echo "FAIL: no import table read" >&2; status=1; }
subsystem=$(printf '%s\n' "$tables" | awk '$1 == "MajorSubsystemVersion" {major = $2}
  $1 == "MinorSubsystemVersion" {minor = $2} END {print major "." minor}')
echo "subsystem version: $subsystem"
if [ "$subsystem" != "6.2" ]; then
  echo "FAIL: the subsystem version must be 6.2 (Windows 8), not $subsystem" >&2
  status=1
fi
# Any DLL the cross toolchain ships is one Windows does not.
toolchain_dlls=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32 -iname '*.dll' \
  -printf '%f\n' 2>/dev/null | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $imports; do
  lower=${dll,,}
  case $lower in
    libstdc++*|libgcc*|libwinpthread*|*mingw*)
      echo "FAIL: imports $dll, which Windows does not ship" >&2; status=1; continue ;;
  esac
  if printf '%s\n' "$toolchain_dlls" | grep -qxF "$lower"; then
    echo "FAIL: imports $dll, a DLL of the cross toolchain" >&2; status=1
  fi
done
exit $status
