#!/usr/bin/env bash
# A capture cut short by the process's death is a valid WAV file holding what was written, whichever
# signal ends it: wav_capture_kill_test.sh HOST_PROGRAM FIXTURE_DIR
set -u
host=$1
fixtures=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }

check() {  # name, file, least data bytes
  local name=$1 file=$2 least=$3
  local size data riff
  size=$(stat -c %s "$file" 2>/dev/null || echo 0)
  if [ "$size" -lt 44 ] || [ "$(head -c 4 "$file")" != RIFF ]; then
    echo "FAIL $name: no WAV header ($size bytes)"
    failures=$((failures + 1))
    return
  fi
  data=$(u32 "$file" 40)
  riff=$(u32 "$file" 4)
  # The header counts whole frames only, at most a second (176400 bytes) behind what is in the file.
  if [ "$riff" -ne $((data + 36)) ] || [ $((data % 4)) -ne 0 ] || [ "$data" -gt $((size - 44)) ] ||
    [ "$data" -lt $((size - 44 - 176400)) ] || [ "$data" -lt "$least" ]; then
    echo "FAIL $name: file $size bytes, header counts $data data bytes (RIFF $riff)"
    failures=$((failures + 1))
  else
    echo "ok   $name: $data of $((size - 44)) bytes counted"
  fi
}

for signal in KILL TERM; do
  file=$scratch/$signal.wav
  AUDIO_ENGINE_OUTPUT=wav:$file "$host" --quiet --seconds 60 "$fixtures/long.wav" >/dev/null 2>&1 &
  pid=$!
  # Until a second and a half is in the file (generous bounds for a loaded machine).
  for _ in $(seq 1 300); do
    [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -gt $((44 + 264600)) ] && break
    sleep 0.05
  done
  kill -"$signal" "$pid"
  wait "$pid" 2>/dev/null
  check "SIG$signal" "$file" 88200
done

# The file-size limit ends the process with SIGXFSZ in the middle of a write.
file=$scratch/XFSZ.wav
(
  ulimit -f 300
  AUDIO_ENGINE_OUTPUT=wav:$file exec "$host" --quiet --seconds 60 "$fixtures/long.wav" >/dev/null 2>&1
)
check "SIGXFSZ" "$file" 88200

exit $((failures > 0))
