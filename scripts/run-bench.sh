#!/usr/bin/env bash
# Builds and runs every benchmark program, then prints one table of all their comparisons (benchmark,
# medians of the engine and its anchor measured in the same run, their ratio, the ratio of the 90th
# percentiles, limit). Exits non-zero when any comparison misses its limit or any program fails.
#   scripts/run-bench.sh [BUILD_DIR] [Google Benchmark flags for every program...]
# Run it on a quiet machine: each program interleaves its engine runs with their anchors, but other load
# still widens the spread.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
bash "$root/scripts/build.sh" "$build"
table=$(mktemp)
logs=$(mktemp -d)
trap 'rm -rf "$table" "$logs"' EXIT
status=0
for program in "$build"/bin/bench_*; do
  name=$(basename "$program")
  echo "=== $name"
  if BENCH_TABLE=$table "$program" "$@" >"$logs/$name.log" 2>&1; then
    echo "ok"
  else
    echo "FAILED (output in the table below; full log follows)"
    tail -n 40 "$logs/$name.log"
    status=1
  fi
done
echo
{
  printf 'program\tcomparison\tengine (median)\tanchor (median)\tratio\tp90 ratio\tlimit\tverdict\n'
  cat "$table"
} | column -t -s $'\t'
exit $status
