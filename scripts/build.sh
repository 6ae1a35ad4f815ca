#!/usr/bin/env bash
# Configures and builds one build tree, saying what it does at each step:
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
# BUILD_TARGETS="a b" builds only those targets. A failed step shows its messages (the compiler's for a
# failed build) and stops with a non-zero status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
step() { printf '==> %s\n' "$*"; }

step "checking the Debian packages the build needs"
bash "$root/scripts/install-deps.sh"

step "configuring $build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$log" 2>&1; then
  cat "$log" >&2
  step "configuring failed: see the messages above" >&2
  exit 1
fi

read -r -a targets <<<"${BUILD_TARGETS:-}"
step "building ${targets[*]:-everything} with $(nproc) jobs (the first build takes a few minutes)"
target_args=()
[ ${#targets[@]} -eq 0 ] || target_args=(--target "${targets[@]}")
if ! cmake --build "$build" -j"$(nproc)" "${target_args[@]}"; then
  step "the build failed: the compiler's messages are above" >&2
  exit 1
fi
