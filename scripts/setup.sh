#!/usr/bin/env bash
# Installs every system package the build, the tests and the tools need (Debian 12).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libbenchmark-dev
  juce-modules-source juce-modules-source-data libflac-dev libvorbis-dev
  liblilv-dev libserd-dev libsndfile1-dev lv2-dev sordi
  jalv jackd2 sndfile-tools jack-capture
  sonic-pi-samples espeak-ng
  # JUCE reads its font folders from fontconfig's fonts.conf; DejaVu covers å ä ö.
  fontconfig-config fonts-dejavu-core
  # The state fuzzer: Clang with its libFuzzer and sanitizer runtimes.
  clang libclang-rt-14-dev
  # The window in a real host: a virtual display, mouse driving, screenshots, levels.
  xvfb x11-utils xdotool imagemagick sox
  # scripts/speed.sh times SPJALL against Calf Reverb and x42's look-ahead limiter.
  calf-plugins x42-plugins
)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  # jackd2 asks about realtime priority otherwise.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
