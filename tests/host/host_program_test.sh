#!/usr/bin/env bash
# The host program as a user runs it, without a terminal: quillfern-host BINARY FIXTURE_DIR
set -u
host=$1
fixtures=$2
export AUDIO_ENGINE_OUTPUT=silent
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
: >"$scratch/empty.mp3"
latin1_name="$scratch/caf$(printf '\351').wav"  # a name in Latin-1, not UTF-8
cp "$fixtures/tone44.wav" "$latin1_name"
failures=0
# The text the output must hold; "{error N}" in it stands for the engine's words for error N, which are
# the engine's to choose: the parts before and after it, and the code, must all be there.
holds() {  # output, text
  local out=$1 text=$2
  if [[ $text =~ ^(.*)\{error\ (-?[0-9]+)\}(.*)$ ]]; then
    grep -qF -- "${BASH_REMATCH[1]}" <<<"$out" && grep -qF -- "error ${BASH_REMATCH[2]})" <<<"$out" &&
      grep -qF -- "${BASH_REMATCH[3]}" <<<"$out"
  else
    grep -qF -- "$text" <<<"$out"
  fi
}
check() {  # name, expected exit code, text the output must hold, arguments...
  local name=$1 code=$2 text=$3
  shift 3
  local out rc
  out=$("$host" "$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$code" ] || ! holds "$out" "$text"; then
    echo "FAIL $name: exit $rc (wanted $code), output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
check "describes the module" 0 'channel type "BASS" {3B1F74D6-65D7-4B91-9114-827027E4500D}'
check "names its dependencies" 0 'needs: bass.dll basscd.dll basswma.dll bassflac.dll tags.dll libc.so'
check "plays a song with its tags" 0 "playing $fixtures/tone44.flac (0:01.5): Fixture Artist - Stereo Tone" \
  --seconds 0.5 "$fixtures/tone44.flac"
check "shows the position about once a second" 0 '0:00.0 / 0:01.5  playing  L ' --seconds 0.5 "$fixtures/tone44.wav"
# The first line comes once the song is heard (its levels wait for that): its state is that moment's.
out=$("$host" --start 100 --seconds 0.3 "$fixtures/long.mp3" 2>&1)
if grep -q '^1:40.* playing ' <<<"$out" && ! grep -q waiting <<<"$out"; then
  echo "ok   a song started part-way is shown playing"
else
  echo "FAIL a song started part-way is shown playing, output:"
  echo "$out"
  failures=$((failures + 1))
fi
check "shows the channel's lines on request" 0 'status: tag fetch requested.' --verbose --seconds 0.2 \
  "$fixtures/tone44.wav"
# Neither a song nor a failure shows the channel's own lines unless asked to.
for args in "--seconds 0.2 $fixtures/tone44.wav" "--quiet --seconds 0.2 $fixtures/tone44.wav" "$fixtures/garbage.bin"; do
  # shellcheck disable=SC2086
  out=$("$host" $args 2>&1)
  if grep -qE '^(status|error): ' <<<"$out"; then
    echo "FAIL the channel's lines are hidden ($args), output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   the channel's lines are hidden ($args)"
  fi
done
# A file name holding a terminal command, through every line that names it (the channel's own too).
escape_name="$scratch/bad$(printf '\033')]0;owned$(printf '\a')name.mp3"
printf 'x' >"$escape_name"
if "$host" --verbose "$escape_name" 2>&1 | grep -q "$(printf '\033')"; then
  echo "FAIL a file name's escape reaches the terminal"
  failures=$((failures + 1))
else
  echo "ok   a file name's escape never reaches the terminal"
fi
check "describes every option" 0 '--effect FILE[@SECONDS]' --help
out=$("$host" --version 2>&1)
if [[ $out =~ ^quillfern-host\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "ok   --version"
else
  echo "FAIL --version: $out"
  failures=$((failures + 1))
fi
check "lists song lengths" 0 "0:01.5             1.500  $fixtures/tone44.mp3" --precalc "$fixtures/tone44.mp3"
check "lists song lengths from memory" 0 "0:24.0            24.000  $fixtures/demo.ogg" --precalc --memory "$fixtures/demo.ogg"
# A playlist stands for its songs and standard input for the song piped in, as when they play.
cp "$fixtures/tone48m.wav" "$scratch/beside.wav"
printf '#EXTM3U\nbeside.wav\n' >"$scratch/list.m3u"
cp "$fixtures/tone44.mp3" "$scratch/song.m3u"
check "song named as a playlist" 1 "cannot read the playlist $scratch/song.m3u: it is not a list of songs" \
  "$scratch/song.m3u"
check "lists the lengths of a playlist's songs" 0 "0:01.0             1.000  $scratch/beside.wav" \
  --precalc "$scratch/list.m3u"
out=$("$host" --precalc - <"$fixtures/tone44.mp3" 2>&1)
if grep -qF "0:01.5             1.500  -" <<<"$out"; then
  echo "ok   lists the length of standard input"
else
  echo "FAIL lists the length of standard input, output:"
  echo "$out"
  failures=$((failures + 1))
fi

# Failures: what the person reads, and the exit status.
check "missing file" 1 \
  'cannot play /no/such/song.mp3: {error 2}: No such file or directory' /no/such/song.mp3
check "directory" 1 "cannot play $fixtures: {error 2}: it is a directory" "$fixtures"
mkfifo "$scratch/pipe.mp3"
check "pipe" 1 "cannot play $scratch/pipe.mp3: {error 2}: it is a pipe, not a file (--memory plays" \
  "$scratch/pipe.mp3"
check "URL" 1 "cannot play http://example.invalid/a.mp3: {error 2}: it is a URL, not a file" \
  http://example.invalid/a.mp3
check "device" 1 "/dev/zero: {error 2}: it is a device, not a file" --precalc /dev/zero
check "header cut short" 1 "cannot play $fixtures/trunc_head.wav: {error 6}, or its header is damaged or cut short" \
  "$fixtures/trunc_head.wav"
check "unknown format" 1 \
  "cannot play $fixtures/garbage.bin: {error 41}" "$fixtures/garbage.bin"
check "name that is not UTF-8" 1 '{error 2}: its name is not UTF-8 text (--memory plays it)' \
  "$latin1_name"
check "length of a file whose name is not UTF-8" 1 \
  '{error 2}: its name is not UTF-8 text (--memory plays it)' --precalc "$latin1_name"
check "name that is not UTF-8, from memory" 0 '0:01.5             1.500' --precalc --memory "$latin1_name"
check "empty file from memory" 1 "cannot play $scratch/empty.mp3: it is empty" --memory "$scratch/empty.mp3"
check "length of an empty file" 1 "$scratch/empty.mp3: it is empty" --precalc "$scratch/empty.mp3"
check "missing effect" 1 'cannot use the effect /no/fx.wav: No such file or directory' \
  --effect /no/fx.wav "$fixtures/tone44.wav"
check "effect the engine cannot play" 1 \
  "cannot play the effect $fixtures/garbage.bin: {error 41}" \
  --effect "$fixtures/garbage.bin" --seconds 0.3 "$fixtures/tone44.wav"
# The speed limit comes from each effect's own rate: the channel would play a refused one at its own speed.
check "effect too fast for its rate" 2 \
  "--effect-speed 20 is too fast for the effect $fixtures/tone44.wav (44100 Hz): the engine plays at most 705600 Hz, a factor up to 16.00" \
  --effect "$fixtures/tone44.wav" --effect-speed 20 --seconds 0.3 "$fixtures/tone44.wav"
check "effect too fast says how to use the program" 2 'usage: quillfern-host [OPTIONS] SONG...' \
  --effect "$fixtures/tone44.wav" --effect-speed 20 --seconds 0.3 "$fixtures/tone44.wav"
check "the same speed for an effect of a lower rate" 0 "playing $fixtures/tone44.wav" \
  --effect "$fixtures/seek22m.wav" --effect-speed 20 --seconds 0.3 "$fixtures/tone44.wav"
check "a song of a playlist fails, the rest plays" 1 "[2/2] playing $fixtures/tone44.wav" \
  --seconds 0.2 /no/such/song.mp3 "$fixtures/tone44.wav"
check "length of a missing file" 1 '/no/such/song.mp3: {error 2}: No such file or directory' \
  --precalc /no/such/song.mp3
check "bad option" 2 "unknown option '--loud'" --loud
check "bad option value" 2 "--seconds needs a positive number of seconds, not 'soon'" --seconds soon x.mp3
# An audio driver that does not exist stands for a machine without a sound device.
AUDIO_ENGINE_OUTPUT= SDL_AUDIODRIVER=no-such-driver check "no sound device" 0 'no sound device found: playing silently (AUDIO_ENGINE_OUTPUT=wav:/path/file.wav' \
  --seconds 0.2 "$fixtures/tone44.wav"
AUDIO_ENGINE_OUTPUT=system SDL_AUDIODRIVER=no-such-driver check "no sound device when one is required" 1 \
  'no sound device to play on: {error 23}; AUDIO_ENGINE_OUTPUT=silent plays' \
  "$fixtures/tone44.wav"
AUDIO_ENGINE_OUTPUT=system:no-such-device SDL_AUDIODRIVER=no-such-driver check "named sound device that is not there" 1 \
  "no sound device named 'no-such-device' to play on: {error 23}" "$fixtures/tone44.wav"
AUDIO_ENGINE_OUTPUT=loud check "bad output setting" 1 \
  "AUDIO_ENGINE_OUTPUT='loud' is not an output setting; valid values: unset" "$fixtures/tone44.wav"
AUDIO_ENGINE_OUTPUT=wav:/no/such/dir/out.wav check "capture file that cannot be written" 1 \
  'cannot write the capture file /no/such/dir/out.wav named by AUDIO_ENGINE_OUTPUT: {error 23}: its folder /no/such/dir: No such file or directory' \
  "$fixtures/tone44.wav"
AUDIO_ENGINE_OUTPUT=wav:$scratch check "capture file that is a directory" 1 "{error 23}: it is a directory" \
  "$fixtures/tone44.wav"
# The engine locks the file it captures to; flock(1) holds that lock as another engine would.
out=$(AUDIO_ENGINE_OUTPUT=wav:$scratch/taken.wav flock -o "$scratch/taken.wav" "$host" "$fixtures/tone44.wav" 2>&1)
if holds "$out" "cannot write the capture file $scratch/taken.wav named by AUDIO_ENGINE_OUTPUT: {error 23}: another program is writing it"; then
  echo "ok   capture file that another program writes"
else
  echo "FAIL capture file that another program writes, output:"
  echo "$out"
  failures=$((failures + 1))
fi
AUDIO_ENGINE_CD_DRIVES=none check "no CD drives" 1 'there is no CD drive 0: no CD drives were found (--drives lists them)' \
  --cd 0 1
export AUDIO_ENGINE_CD_DRIVES="images:$fixtures/cd/single.cue:$fixtures/cd/broken_missing.cue"
check "unknown CD drive" 1 'there is no CD drive 3: 2 drives, from 0 (--drives lists them)' --cd 3 1
check "CD track out of range" 1 'track 4 is out of range: the disc in CD drive 0 has 3 tracks' --cd 0 4
AUDIO_ENGINE_CD_DRIVES="images:$fixtures/cd/mixed.cue" check "CD data track" 1 \
  'cannot play track 1 of CD drive 0: {error 17}' --cd 0 1
check "CD drive without a disc says why" 1 \
  'CD drive 1 has no disc ready to play: broken_missing.cue: FILE "absent.bin" is missing' --cd 1 1
# An installation without the engine's FFmpeg decoders: the program and its libraries, less that one.
mkdir -p "$scratch/install/bin" "$scratch/install/lib/quillfern/modules"
cp "$host" "$scratch/install/bin/"
cp -P "$(dirname "$host")/../lib/"*.so* "$scratch/install/lib/"
cp "$(dirname "$host")/../lib/quillfern/modules/"*.so "$scratch/install/lib/quillfern/modules/"
rm "$scratch/install/lib/libaudio_engine_ffmpeg.so"
unset AUDIO_ENGINE_CD_DRIVES
host=$scratch/install/bin/$(basename "$host")
check "song whose decoder is not installed" 1 \
  "cannot play $fixtures/tone44.wma: {error 37}: its decoder is not installed (its libaudio_engine_*.so" \
  "$fixtures/tone44.wma"
check "length of a song whose decoder is not installed" 1 \
  "tone44.wma: {error 37}: its decoder is not installed" --precalc "$fixtures/tone44.wma"
check "songs of the engine's own decoders without FFmpeg" 0 "0:01.5             1.500  $fixtures/tone44.flac" \
  --precalc "$fixtures/tone44.flac"
check "Ogg without FFmpeg" 0 "0:01.5             1.500  $fixtures/tone44.ogg" --precalc "$fixtures/tone44.ogg"
[ "$failures" -eq 0 ]
