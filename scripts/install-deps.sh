#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the benchmarks need.
# Runs apt-get as root, or through sudo for another user.
#
#   scripts/install-deps.sh                  everything
#   scripts/install-deps.sh release asan     only what these test variants need
# (the cross toolchain and wine come only with the "windows" variant or
# without a list).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-22 libclang-rt-22-dev   # the real-time sanitizer build
  zam-plugins                   # a third-party VST 3 effect to test our host side against
  ardour                        # a real host's plug-in scanner
  libsndfile1-dev libcairo2-dev hyperfine  # ovrin-host: audio files, its pictures, its benchmark
  sndfile-programs              # sndfile-convert: the plain-copy baseline of the render benchmark
  lv2-dev liblilv-dev lilv-utils  # the LV2 bundle: LV2's headers and schemas (lv2_validate), lilv for its tests and benchmark, lv2ls/lv2info/lv2apply
  sordi                         # sord_validate, which lv2_validate runs (only suggested by lv2-dev)
  jalv jackd2                   # the console LV2 host, on a dummy JACK server
  libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev libx11-dev libcairo2-dev fonts-dejavu-core xvfb xdotool x11-apps imagemagick  # the editor: images, text, X11 window; artwork generator; window tests
)

# The Windows x64 build and its tests: the MinGW-w64 cross compiler (posix
# threads), its tools (windres, objdump), GoogleTest's sources to build for the
# target, and wine to run what was built. Xvfb (above) gives wine a display.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64)
wants_windows=$(( $# == 0 ))
for variant in "$@"; do
  [ "$variant" = windows ] && wants_windows=1
done
[ $wants_windows = 0 ] || packages+=("${windows_packages[@]}")

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package manager's locks: wait for them (up to
# ten minutes each) rather than fail at once. The install waits by itself;
# apt-get update does not wait for the package lists' lock, so it is tried
# again while another update holds that lock.
update_package_lists() {
  local output
  for _ in $(seq 60); do
    if output=$(LC_ALL=C "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q 2>&1); then
      echo "$output"
      return 0
    fi
    echo "$output" >&2
    grep -q "Could not get lock" <<<"$output" || return 1
    sleep 10
  done
  return 1
}
update_package_lists
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${packages[@]}"
