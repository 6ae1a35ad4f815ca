#!/usr/bin/env bash
# Builds if needed, then plays the demo song through the host program, the channel module and the engine.
#   scripts/run-demo.sh [SONG] [-- host program options, e.g. --seconds 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bash "$root/scripts/build.sh" "$build" >/dev/null
song=$build/fixtures/demo.ogg
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  song=$1
  shift
fi
[ "${1:-}" = "--" ] && shift
exec "$build/bin/quillfern-host" "$@" "$song"
