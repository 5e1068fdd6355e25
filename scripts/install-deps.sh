#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the benchmarks need.
# Runs apt-get as root, or through sudo for another user.
#
#   scripts/install-deps.sh                  everything
#   scripts/install-deps.sh demo             only what scripts/demo.sh needs
#   scripts/install-deps.sh release asan     only what these test variants need
# (the cross toolchain and wine come only with the "windows" and "packages"
# variants or without a list; Ardour, the sanitizers' compiler and the test
# tools never with "demo").
set -euo pipefail

# Building the plug-ins and ovrin-host, and running the demo.
demo_packages=(
  build-essential cmake pkg-config
  libsndfile1-dev libcairo2-dev  # ovrin-host: audio files, its pictures
  lv2-dev                        # the LV2 bundle: LV2's headers
  libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev libx11-dev fonts-dejavu-core  # the editor: images, text, X11 window
)

# The test suites and benchmarks on top of that.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-22 libclang-rt-22-dev   # the real-time sanitizer build
  zam-plugins                   # a third-party VST 3 effect to test our host side against
  x42-plugins                   # x42 darc, the small-block benchmark's peer (LV2)
  lsp-plugins-lv2 calf-plugins  # benchmark peers: LSP's and Calf's stereo compressors (LV2)
  ardour                        # a real host's plug-in scanner
  hyperfine                     # the render benchmark
  sndfile-programs              # sndfile-convert: the plain-copy baseline of the render benchmark
  liblilv-dev lilv-utils        # lilv for the LV2 tests and benchmark, lv2ls/lv2info/lv2apply
  sordi                         # sord_validate, which lv2_validate runs (only suggested by lv2-dev)
  jalv jackd2                   # the console LV2 host, on a dummy JACK server
  xvfb xdotool x11-apps imagemagick  # the editor's window tests
  clang-format                  # the formatting check
)

# The Windows x64 build and its tests: the MinGW-w64 cross compiler (posix
# threads), its tools (windres, objdump), GoogleTest's sources to build for the
# target, and wine to run what was built. Xvfb (above) gives wine a display.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64)

# The release packages and their checks: CPack's Debian generator (dpkg-shlibdeps,
# file), lintian, and unzip for the Windows archive.
package_packages=(dpkg-dev file lintian unzip)

packages=("${demo_packages[@]}")
wants_tests=$(( $# == 0 )) wants_windows=$(( $# == 0 )) wants_packaging=$(( $# == 0 ))
for variant in "$@"; do
  case $variant in
    demo) ;;
    windows) wants_tests=1 wants_windows=1 ;;
    packages) wants_tests=1 wants_windows=1 wants_packaging=1 ;;
    *) wants_tests=1 ;;
  esac
done
[ $wants_tests = 0 ] || packages+=("${test_packages[@]}")
[ $wants_windows = 0 ] || packages+=("${windows_packages[@]}")
[ $wants_packaging = 0 ] || packages+=("${package_packages[@]}")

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
