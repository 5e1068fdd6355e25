#!/usr/bin/env bash
# The install rules of a configured and built tree BUILD:
#   - `cmake --install --prefix P` under DESTDIR puts everything below
#     DESTDIR/P (bundles in lib/vst3, lib/lv2 and lib/clap, ovrin-host in bin,
#     its manual page in share/man/man1) and nothing into the user's home;
#   - `--target uninstall` with the same DESTDIR removes every file and bundle
#     folder it put there;
#   - `--target install-user` puts the bundles into ~/.vst3, ~/.lv2 and
#     ~/.clap only, and `--target uninstall-user` removes them, bundle folders
#     included.
#   check_install.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
files_below() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
mkdir -p "$scratch/home" "$scratch/stage"
export HOME=$scratch/home

prefix=/opt/ovrin-test
DESTDIR=$scratch/stage cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(files_below "$scratch/stage")
for f in lib/vst3/OvrinColoredCompressor.vst3/Contents/x86_64-linux/OvrinColoredCompressor.so \
  lib/vst3/OvrinColoredCompressor.vst3/Contents/Resources/moduleinfo.json \
  lib/lv2/OvrinColoredCompressor.lv2/OvrinColoredCompressor.so \
  lib/lv2/OvrinColoredCompressor.lv2/manifest.ttl \
  lib/clap/OvrinColoredCompressor.clap lib/clap/OvrinColoredCompressorStereo.clap \
  bin/ovrin-host share/man/man1/ovrin-host.1.gz \
  share/doc/ovrin-colored-compressor/LICENSE; do
  grep -qxF "${prefix#/}/$f" <<<"$installed" || fail "the install lacks $prefix/$f"
done
outside=$(grep -v "^${prefix#/}/" <<<"$installed" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
[ -z "$(files_below "$HOME")" ] || fail "the install wrote into the home folder"

DESTDIR=$scratch/stage cmake --build "$build" --target uninstall >/dev/null
left=$(files_below "$scratch/stage")
[ -z "$left" ] || fail "the uninstall left files: $left"
for bundle in lib/vst3/OvrinColoredCompressor.vst3 lib/lv2/OvrinColoredCompressor.lv2 \
  share/doc/ovrin-colored-compressor; do
  [ ! -e "$scratch/stage$prefix/$bundle" ] || fail "the uninstall left the folder $prefix/$bundle"
done

cmake --build "$build" --target install-user >/dev/null
user=$(files_below "$HOME")
for f in .vst3/OvrinColoredCompressor.vst3/Contents/x86_64-linux/OvrinColoredCompressor.so \
  .vst3/OvrinColoredCompressor.vst3/Contents/Resources/moduleinfo.json \
  .lv2/OvrinColoredCompressor.lv2/OvrinColoredCompressor.so \
  .lv2/OvrinColoredCompressor.lv2/manifest.ttl \
  .clap/OvrinColoredCompressor.clap .clap/OvrinColoredCompressorStereo.clap; do
  grep -qxF "$f" <<<"$user" || fail "the per-user install lacks ~/$f"
done
cmake --build "$build" --target uninstall-user >/dev/null
[ -z "$(files_below "$HOME")" ] || fail "the per-user uninstall left: $(files_below "$HOME")"
leftover=$(cd "$HOME" && find . -mindepth 2 -type d)
[ -z "$leftover" ] || fail "the per-user uninstall left folders: $leftover"

[ $status = 0 ] && echo "install rules: ok"
exit $status
