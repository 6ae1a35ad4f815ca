#!/usr/bin/env bash
# Builds what the demo needs (first time: installs the Debian packages too), then plays the demo song
# through the host program, the channel module and the engine.
#   scripts/run-demo.sh [SONG...] [-- host program options, e.g. --seconds 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
BUILD_TARGETS="quillfern-host bass_channel_module fixtures" bash "$root/scripts/build.sh" "$build"
songs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  songs+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ ${#songs[@]} -gt 0 ] || songs=("$build/fixtures/demo.ogg")
# The player reads keys only from a terminal: with input from a file, a pipe or /dev/null the key help
# would promise what it does not do.
if [ -t 0 ]; then
  printf '==> playing (space pauses, arrows seek, +/- volume, p/n previous/next song, q quits)\n'
else
  printf '==> playing (no keys: standard input is not a terminal)\n'
fi
exec "$build/bin/quillfern-host" "$@" "${songs[@]}"
