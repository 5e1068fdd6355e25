#!/usr/bin/env bash
# The release packages in DIST (made by scripts/package.sh) hold what they must,
# pass lintian, and work where they are unpacked:
#   - the .deb: every bundle, ovrin-host, its manual page and the licences in
#     the places Debian hosts and users look; dependencies from dpkg-shlibdeps;
#     lintian clean but for the tags the README justifies; unpacked with
#     dpkg -x into a scratch root, its ovrin-host finds and renders through the
#     VST 3 bundle beside it and through its CLAP module, and lv2apply renders
#     through its LV2 bundle;
#   - the .tar.gz: the same files as the .deb;
#   - the .zip: the Windows bundles (VST 3 and CLAP), without debug sections,
#     each exporting only its entry points, a README and the licences.
# Given the build folders the packages came from, every bundle they made must
# be in the package of its platform.
#   check_packages.sh DIST VERSION [LINUX_BUILD WINDOWS_BUILD]
set -euo pipefail
dist=$(cd "$1" && pwd) version=$2 linux_build=${3:-} windows_build=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

deb=$dist/ovrin-colored-compressor_${version}_amd64.deb
tgz=$dist/ovrin-colored-compressor-${version}-linux-x86_64.tar.gz
zip=$dist/ovrin-colored-compressor-${version}-windows-x64.zip
for f in "$deb" "$tgz" "$zip"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing; found: $(ls "$dist")" >&2; exit 1; }
done

# ---- .deb: contents and control fields ----
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
linux_files=(
  lib/vst3/OvrinColoredCompressor.vst3/Contents/x86_64-linux/OvrinColoredCompressor.so
  lib/vst3/OvrinColoredCompressor.vst3/Contents/Resources/moduleinfo.json
  lib/lv2/OvrinColoredCompressor.lv2/OvrinColoredCompressor.so
  lib/lv2/OvrinColoredCompressor.lv2/manifest.ttl
  lib/lv2/OvrinColoredCompressor.lv2/OvrinColoredCompressor.ttl
  lib/lv2/OvrinColoredCompressor.lv2/presets.ttl
  lib/clap/OvrinColoredCompressor.clap
  lib/clap/OvrinColoredCompressorStereo.clap
  bin/ovrin-host
  share/man/man1/ovrin-host.1.gz
  share/doc/ovrin-colored-compressor/LICENSE
  share/doc/ovrin-colored-compressor/THIRD-PARTY-NOTICES
  share/doc/ovrin-colored-compressor/CHANGELOG.md
  share/doc/ovrin-colored-compressor/copyright
  share/doc/ovrin-colored-compressor/changelog.gz
)
for f in "${linux_files[@]}"; do
  grep -qxF "/usr/$f" <<<"$listing" || fail ".deb lacks /usr/$f"
done
# Every bundle a build folder made (X.vst3 and X.clap at its top, X.lv2 in
# lv2/) in a package's LISTING, inside one of its plug-in folders (PATTERN).
#   has_built_bundles BUILD PACKAGE LISTING PATTERN
has_built_bundles() {
  [ -n "$1" ] || return 0
  local name
  for name in $(find "$1" -maxdepth 2 \( -name '*.vst3' -o -name '*.lv2' -o -name '*.clap' \) \
    -not -path '*/CMakeFiles/*' -printf '%f\n' | sort -u); do
    if grep -q "^$4/$name\(/\|$\)" <<<"$3"; then
      echo "in the $2: $name"
    else
      fail "$2 lacks the bundle $name"
    fi
  done
}
has_built_bundles "$linux_build" .deb "$listing" '/usr/lib/[a-z0-9]*'
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail ".deb version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libx11-6 libpng16-16 libfreetype6 libfontconfig1 libsndfile1 libcairo2; do
  grep -q "\b$lib\b" <<<"$depends" || fail ".deb does not depend on $lib"
done

# ---- lintian: what it may still report is justified in the README's table
# (the rows "| `tag` | warning | why |" or "| `tag` | information | why |").
justified=$( (grep -o '^| `[a-z0-9-]*` | \(warning\|information\) |' "$source_dir/README.md" || true) |
  sed 's/^| `\([a-z0-9-]*\)`.*/\1/' | paste -sd, -)
echo "lintian, accepting: ${justified:-nothing}"
lintian_args=(--fail-on "error,warning" --tag-display-limit 0)
[ -z "$justified" ] || lintian_args+=(--suppress-tags "$justified")
lintian "${lintian_args[@]}" "$deb" || fail "lintian reports what the README does not justify"

# ---- .deb unpacked into a scratch root: its programs and bundles load ----
root=$scratch/root
dpkg -x "$deb" "$root"
mkdir -p "$scratch/home"
host=$root/usr/bin/ovrin-host
[ "$("$host" --version)" = "ovrin-host $version" ] || fail "the packaged ovrin-host is not $version"
info=$(HOME=$scratch/home "$host" info) || fail "the packaged ovrin-host loads no bundle"
grep -q "^module   $root/usr/lib/vst3/OvrinColoredCompressor.vst3" <<<"$info" ||
  fail "the packaged ovrin-host did not take the packaged bundle: $(head -1 <<<"$info")"
demo=$source_dir/tools/demo-audio/drum-and-bass-loop.flac
HOME=$scratch/home "$host" render "$demo" "$scratch/vst3.wav" --preset "Serial Compression" \
  --set Threshold=-20 --quiet || fail "no render through the packaged VST 3 bundle"
LV2_PATH=$root/usr/lib/lv2 lv2apply -i "$demo" -o "$scratch/lv2.wav" -c threshold -20 \
  urn:velmor:ovrin-colored-compressor >/dev/null || fail "no render through the packaged LV2 bundle"
# The CLAP plug-in starts on the first factory preset, "Serial Compression".
HOME=$scratch/home "$host" render "$demo" "$scratch/clap.wav" --set Threshold=-20 --quiet \
  --plugin "$root/usr/lib/clap/OvrinColoredCompressor.clap" ||
  fail "no render through the packaged CLAP module"
cmp -s "$scratch/vst3.wav" "$scratch/clap.wav" ||
  fail "the packaged CLAP module renders other samples than the VST 3 bundle"
stereo_demo=$source_dir/tools/demo-audio/drum-and-bass-loop-stereo.flac
HOME=$scratch/home "$host" render "$stereo_demo" "$scratch/stereo-vst3.wav" \
  --preset "Serial Compression" --set Threshold=-20 --quiet \
  --plugin "$root/usr/lib/vst3/OvrinColoredCompressorStereo.vst3" ||
  fail "no render through the packaged stereo VST 3 bundle"
HOME=$scratch/home "$host" render "$stereo_demo" "$scratch/stereo-clap.wav" --set Threshold=-20 \
  --quiet --plugin "$root/usr/lib/clap/OvrinColoredCompressorStereo.clap" ||
  fail "no render through the packaged stereo CLAP module"
cmp -s "$scratch/stereo-vst3.wav" "$scratch/stereo-clap.wav" ||
  fail "the packaged stereo CLAP module renders other samples than the stereo VST 3 bundle"
for f in vst3.wav lv2.wav clap.wav stereo-vst3.wav; do
  [ -s "$scratch/$f" ] || fail "$f is empty"
done

# ---- .tar.gz: the same files, under one top folder, for any prefix ----
tar_files=$(tar -tzf "$tgz" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
deb_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[ "$tar_files" = "$deb_files" ] || {
  fail "the .tar.gz and the .deb hold different files"
  diff <(echo "$deb_files") <(echo "$tar_files") >&2 || true
}

# ---- .zip: the Windows bundles, stripped, with a README ----
zip_files=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||')
has_built_bundles "$windows_build" .zip "$zip_files" '[A-Z0-9]*'
for f in VST3/OvrinColoredCompressor.vst3/Contents/x86_64-win/OvrinColoredCompressor.vst3 \
  VST3/OvrinColoredCompressor.vst3/Contents/Resources/moduleinfo.json \
  CLAP/OvrinColoredCompressor.clap CLAP/OvrinColoredCompressorStereo.clap README.txt LICENSE THIRD-PARTY-NOTICES CHANGELOG.md; do
  grep -qxF "$f" <<<"$zip_files" || fail ".zip lacks $f"
done
unzip -q "$zip" -d "$scratch/zip"
# Every DLL of the .zip, with the entry points it must export alone.
while IFS= read -r -d '' dll; do
  if x86_64-w64-mingw32-objdump -h "$dll" | grep -q '\.debug'; then
    fail "$(basename "$dll") in the .zip keeps debug sections"
  fi
  exports=()
  case $dll in *.clap) exports=(clap_entry) ;; esac
  "$source_dir/tests/platform/check_dll_tables.sh" x86_64-w64-mingw32-objdump "$dll" \
    "${exports[@]}" >/dev/null ||
    fail "$(basename "$dll") in the .zip: export, import or subsystem check failed"
done < <(find "$scratch/zip" \( -path '*x86_64-win/*' -o -path '*/CLAP/*.clap' \) -type f -print0)
grep -q 'Windows 8' "$scratch"/zip/*/README.txt || fail "the .zip's README does not name Windows 8"

[ $status = 0 ] && echo "packages: ok"
exit $status
