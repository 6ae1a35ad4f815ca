#!/usr/bin/env bash
# The host program as a user runs it: quillfern-host BINARY FIXTURE_DIR
set -u
host=$1
fixtures=$2
export AUDIO_ENGINE_OUTPUT=silent
failures=0
check() {  # name, expected exit code, text the output must hold, arguments...
  local name=$1 code=$2 text=$3
  shift 3
  local out rc
  out=$("$host" "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$code" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: exit $rc (wanted $code), output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
check "describes the module" 0 'channel type "BASS" {3B1F74D6-65D7-4B91-9114-827027E4500D}'
check "names its dependencies" 0 'needs: bass.dll basscd.dll basswma.dll bassflac.dll tags.dll libc.so'
check "plays a song with its tags" 0 'Fixture Artist  -- -  Stereo Tone' --seconds 0.5 "$fixtures/tone44.flac"
check "shows the position" 0 ' / 0:01.5  L ' --seconds 0.5 "$fixtures/tone44.wav"
check "reports a missing file" 1 'could not play /no/such/song.mp3 (error 2)' /no/such/song.mp3
check "reports an unknown format" 1 '(error 41)' "$fixtures/garbage.bin"
check "refuses unknown options" 2 'usage:' --loud
[ "$failures" -eq 0 ]
