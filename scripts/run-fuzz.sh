#!/usr/bin/env bash
# Builds every fuzz target in fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# each for a bounded time from a seed corpus of the synthesized test songs and the saved regressions:
#   scripts/run-fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
# FIXTURES=DIR takes the seed songs from a build that has made them already (CI's first build).
# A crash stops the run and leaves its input in BUILD_DIR/crashes/TARGET/; once the fault is fixed, the
# input goes into fuzz/regressions/TARGET/, which the normal test suite replays.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
bash "$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON \
  -DSANITIZE=address -DBUILD_BENCHMARKS=OFF >/dev/null
if [ -n "${FIXTURES:-}" ]; then
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target fuzzers
  fixtures=$FIXTURES
else
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target fuzzers fixtures
  fixtures=$build/fixtures
fi

export AUDIO_ENGINE_OUTPUT=silent
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp}

# Seeds: the short songs of every container and codec, whole and cut short (the long ones only slow each
# run without reaching new code).
seeds=(tone44.mp3 tone44.ogg tone44.flac tone44.wma tone44.wav tone48m.mp3 tone48m.ogg tone48m.flac tone48m.wma
  tone48m.wav tone22m.mp3 tone44_noxing.mp3 tone44_flac.ogg tone44_s24.wav tone44_s24.flac opus.ogg
  video_only.wmv trunc_head.mp3 trunc_head.ogg trunc_head.flac trunc_head.wma trunc_head.wav
  trunc_tail.mp3 trunc_tail.ogg trunc_tail.flac trunc_tail.wma trunc_tail.wav
  tone44.aiff tone44_s24.aiff tone48m_sox.aiff tone44_sowt.aifc tone44_fl32.aifc tone48m_fl64.aifc
  seek8m_msadpcm.wav seek44_msadpcm.wav seek44_ima.wav seek44_ima4.aifc)

for fuzzer in "$build"/bin/fuzz_*; do
  name=${fuzzer##*/fuzz_}
  corpus=$build/corpus/$name
  crashes=$build/crashes/$name
  mkdir -p "$corpus" "$crashes"
  for seed in "${seeds[@]}"; do cp -n "$fixtures/$seed" "$corpus/" 2>/dev/null || true; done
  regressions=$root/fuzz/regressions/$name
  [ -d "$regressions" ] && find "$regressions" -type f ! -name README -exec cp -n {} "$corpus/" \;
  # Extra seeds a target keeps beside its source (for targets whose input is not a song).
  [ -d "$root/fuzz/seeds/$name" ] && cp -n "$root/fuzz/seeds/$name"/* "$corpus/"
  echo "=== fuzz_$name for ${seconds} s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" 2>"$build/fuzz_$name.log"; then
    tail -n 60 "$build/fuzz_$name.log"
    echo "fuzz_$name failed; the input is in $crashes/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$build/fuzz_$name.log" || true
done
