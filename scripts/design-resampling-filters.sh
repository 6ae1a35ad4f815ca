#!/usr/bin/env bash
# Designs the resampler's downsampling prototypes and writes them into engine/dsp/: run it after a
# change to scripts/design-resampling-filters.cpp, and commit both. Needs a C++ compiler and
# clang-format, nothing else; the design takes a few seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -o "$work/design" "$root/scripts/design-resampling-filters.cpp"
out=$root/engine/dsp/downsampling_prototypes.h
"$work/design" >"$work/prototypes.h"
clang-format --style=file:"$root/.clang-format" "$work/prototypes.h" >"$out"
echo "wrote $out"
