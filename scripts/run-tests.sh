#!/usr/bin/env bash
# Builds everything and runs the whole test suite: scripts/run-tests.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
bash "$root/scripts/build.sh" "$build" "$@"
# Tests play through the real-time silent output: no sound device needed, none touched.
export AUDIO_ENGINE_OUTPUT=${AUDIO_ENGINE_OUTPUT:-silent}
printf '==> running the tests with %s jobs\n' "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
