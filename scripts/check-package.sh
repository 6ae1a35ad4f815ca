#!/usr/bin/env bash
# Makes the Debian package and the tar archive of a built tree, holds the package to lintian (no error),
# unpacks it with dpkg into a fresh root folder and the archive into another, and plays the demo song from
# each: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export AUDIO_ENGINE_OUTPUT=silent

(cd "$build" && rm -f ./*.deb ./*.tar.gz && cpack -G "DEB;TGZ" >"$scratch/cpack.log") || {
  cat "$scratch/cpack.log"
  exit 1
}
deb=$(ls "$build"/*.deb)
archive=$(ls "$build"/*.tar.gz)
printf '==> %s\n' "$(dpkg-deb -f "$deb" Package Version Depends | tr '\n' ' ')"

printf '==> lintian\n'
lintian --fail-on error --tag-display-limit 0 "$deb"

printf '==> dpkg into a fresh root folder\n'
mkdir -p "$scratch/root/var/lib/dpkg/updates" "$scratch/root/var/lib/dpkg/info"
touch "$scratch/root/var/lib/dpkg/status"
# The root folder holds none of the libraries the package depends on: those are the machine's.
dpkg --root="$scratch/root" --force-depends --force-not-root --unpack "$deb" >/dev/null
"$scratch/root/usr/bin/quillfern-host" --seconds 1 "$build/fixtures/demo.ogg" >/dev/null

printf '==> the tar archive\n'
mkdir "$scratch/archive"
tar -xzf "$archive" -C "$scratch/archive" --strip-components=1
"$scratch/archive/bin/quillfern-host" --seconds 1 "$build/fixtures/demo.mp3" >/dev/null
printf '==> %s and %s play\n' "${deb##*/}" "${archive##*/}"
