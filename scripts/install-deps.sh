#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Quiet and quick when all are there.
#   scripts/install-deps.sh [--ci]   (--ci: also what only CI's package check needs)
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpg123-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsdl2-dev libpulse-dev libfftw3-dev libspeexdsp-dev
  libopenal-dev libsamplerate0-dev libsoxr-dev libsndfile1-dev libflac-dev libsdl2-mixer-dev
  libvorbis-dev libopusfile-dev
  libutfcpp-dev
  libcdio-dev libcdio-paranoia-dev libcue-dev libdiscid-dev
  ffmpeg sox libsox-fmt-pulse python3
  opus-tools vorbis-tools lame flac mpg123
  clang libclang-rt-dev clang-format
  pulseaudio pulseaudio-utils
)
# The package check (scripts/check-package.sh) holds the Debian package to lintian.
CI_PACKAGES=(lintian)
[ "${1:-}" = "--ci" ] && PACKAGES+=("${CI_PACKAGES[@]}")

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "    installing ${#missing[@]} Debian packages (a few minutes the first time): ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another install holding the package lock is waited for rather than failed on.
apt=($SUDO apt-get -q -o DPkg::Lock::Timeout=900)
echo "    reading the package lists"
"${apt[@]}" update >/dev/null
# One line per package as it is fetched and set up, so a long install shows it is moving.
"${apt[@]}" install -y --no-install-recommends "${missing[@]}" 2>&1 |
  { grep --line-buffered -E '^(Get:[0-9]+ |Setting up |E: |W: )' || true; } |
  sed -u -E 's/^Get:[0-9]+ [^ ]+ [^ ]+ [^ ]+ ([^ ]+) .*/    fetched \1/; s/^Setting up ([^ ]+) .*/    set up \1/'
echo "    packages installed"
