#!/usr/bin/env bash
# Fails, naming the files and lines, when a tracked C or C++ file differs from the .clang-format style.
# `clang-format -i FILE` puts a file right.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
