#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Quiet and quick when all are there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpg123-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsdl2-dev libfftw3-dev libspeexdsp-dev
  libopenal-dev libsamplerate0-dev libsoxr-dev libsndfile1-dev libflac-dev libsdl2-mixer-dev
  libutfcpp-dev
  libcdio-dev libcdio-paranoia-dev libcue-dev libdiscid-dev
  ffmpeg sox python3
  opus-tools vorbis-tools lame
  clang libclang-rt-dev
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
