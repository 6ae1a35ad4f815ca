#!/usr/bin/env bash
# Writes the CD image fixtures (CUE sheets and their files) into the folder given as $1. Called by
# make-fixtures.sh; needs the ffmpeg command-line tool. Every audio track is its own pair of sines at
# amplitude 0.5 (left f, right 1.25 f), so a misplaced or swapped span shows in a sample comparison.
#
#   single.cue    one BINARY FILE for the whole disc (single.bin, 900 sectors and 1000 bytes of a partial
#                 sector that is never read): track 1 INDEX 01 at 0; track 2 INDEX 00 at 300, INDEX 01 at
#                 375; track 3 PREGAP 75 (generated), INDEX 01 at 600. CATALOG, ISRC on tracks 1 and 3,
#                 CD-TEXT for the disc (TITLE, PERFORMER, GENRE, UPC_EAN) and the tracks. Disc: starts
#                 0, 375, 675, lead-out 975.
#   split.cue     one FILE per track: split1.bin BINARY (200 sectors, POSTGAP 30), split2.bin MOTOROLA (250
#                 sectors, INDEX 00 at 0, INDEX 01 at 75), split3.wav WAVE (150 sectors and 100 frames).
#                 Disc: starts 0, 305, 480, lead-out 630. split2.raw and split3.raw hold the little-endian
#                 samples of split2.bin and split3.wav.
#   mixed.cue     a MODE2/2352 data track (mixed_data.bin, 100 sectors), then two audio tracks in
#                 mixed_audio.bin (PREGAP 150 before track 2; INDEX 01 of track 3 at 120 of 240 sectors).
#   known.cue     six tracks at the published table of contents "1 6 95462 150 15363 32314 46592 63414
#                 80489" in one sparse BINARY FILE of silence (known.bin).
#   enhanced.cue  known.cue's first five tracks as audio, the sixth MODE1/2352: an enhanced disc, the
#                 session gap inside the image (the data track's INDEX 01 11400 sectors after the audio).
#   enhanced_*.cue one enhanced disc written three ways: three audio tracks of 5000 sectors
#                 (enhanced_audio.bin), then a MODE1/2352 data track (enhanced_data.bin, 300 sectors of noise).
#                 enhanced_gap.cue: one file, the 11400 sectors of the session gap in it before the data;
#                 enhanced_next.cue: the data file right after the audio, no REM SESSION;
#                 enhanced_session.cue: the same with REM SESSION 01/02 and the data track's INDEX 00 at the
#                 start of its file, INDEX 01 at 00:02:00.
#   bom.cue       single.cue with a UTF-8 byte order mark and CR LF line ends.
#   six.cue, six.toc, six.nrg  one six-track disc (six.bin: tracks of 200, 180, 180, 120, 160 and 210
#                 sectors at 0, 230, 410, 605, 725, 885; tracks 2 and 4 start with 30 and 45 sectors of
#                 pregap, INDEX 00, counted with the track before as drives count them) written as a CUE
#                 sheet, a cdrdao TOC file (its CD-TEXT in Latin-1, as cdrdao writes it) and a Nero image
#                 (the sectors in the image itself): CATALOG, ISRC on tracks 1 and 4, CD-TEXT for the disc
#                 and the tracks.
#   broken_missing.cue (its FILE does not exist), broken_short.cue (an INDEX past its FILE's end),
#   broken_order.cue (INDEX 01 of track 2 before that of track 1), broken_binary.cue (noise bytes),
#   broken_empty.cue (empty), broken_mode.cue (MODE1/2048, a mode the engine does not read),
#   broken_rate.cue (a WAVE file at 48000 Hz: the test song ../tone48m.wav).
set -euo pipefail

out=${1:?usage: make-cd-images.sh OUTPUT_DIR}
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# tone FREQUENCY SECTORS [EXTRA_FRAMES]: little-endian 16-bit stereo on stdout.
tone() {
  local frames=$(($2 * 588 + ${3:-0}))
  ff -f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*$1*t)|0.5*sin(2*PI*$1*1.25*t)':s=44100:d=$((frames / 44100 + 1))" \
    -af "atrim=end_sample=$frames" -f s16le -c:a pcm_s16le -
}

# msf SECTORS: a CUE time.
msf() { printf '%02d:%02d:%02d' $(($1 / 4500)) $(($1 / 75 % 60)) $(($1 % 75)); }

{ tone 330 300; tone 440 300; tone 550 300; head -c 1000 /dev/zero; } > single.bin
cat > single.cue <<'CUE'
REM a whole disc in one file
CATALOG 0724384960650
TITLE "Fixture Disc"
PERFORMER "Fixture Band"
GENRE "Test"
UPC_EAN 0724384960650
FILE "single.bin" BINARY
  TRACK 01 AUDIO
    TITLE "Tone One"
    PERFORMER "Band One"
    SONGWRITER "Writer One"
    COMPOSER "Composer One"
    ARRANGER "Arranger One"
    MESSAGE "Message One"
    ISRC USQF12400001
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Café Two"
    INDEX 00 00:04:00
    INDEX 01 00:05:00
  TRACK 03 AUDIO
    TITLE "Tone Three"
    PERFORMER "Band Three"
    ISRC USQF12400003
    PREGAP 00:01:00
    INDEX 01 00:08:00
CUE

{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' single.cue; } > bom.cue

tone 660 200 > split1.bin
tone 770 250 > split2.raw
# MOTOROLA: the same samples with each 16-bit word's bytes swapped.
ff -f s16le -ar 44100 -ac 2 -i split2.raw -f s16be -c:a pcm_s16be split2.bin
tone 880 150 100 > split3.raw
ff -f s16le -ar 44100 -ac 2 -i split3.raw -c:a pcm_s16le -fflags +bitexact -flags:a +bitexact split3.wav
cat > split.cue <<'CUE'
TITLE "Split Disc"
FILE "split1.bin" BINARY
  TRACK 01 AUDIO
    TITLE "Split One"
    INDEX 01 00:00:00
    POSTGAP 00:00:30
FILE "split2.bin" MOTOROLA
  TRACK 02 AUDIO
    INDEX 00 00:00:00
    INDEX 01 00:01:00
FILE "split3.wav" WAVE
  TRACK 03 AUDIO
    INDEX 01 00:00:00
CUE

ff -f lavfi -i "anoisesrc=seed=11:r=44100:d=2:a=1" -af "atrim=end_sample=$((100 * 588))" -ac 2 -f s16le \
  -c:a pcm_s16le mixed_data.bin
{ tone 990 120; tone 1100 120; } > mixed_audio.bin
cat > mixed.cue <<'CUE'
FILE "mixed_data.bin" BINARY
  TRACK 01 MODE2/2352
    INDEX 01 00:00:00
FILE "mixed_audio.bin" BINARY
  TRACK 02 AUDIO
    PREGAP 00:02:00
    INDEX 01 00:00:00
  TRACK 03 AUDIO
    INDEX 01 00:01:45
CUE

starts=(0 15213 32164 46442 63264 80339)
rm -f known.bin
truncate -s $((95312 * 2352)) known.bin
for sheet in known enhanced; do
  {
    echo 'FILE "known.bin" BINARY'
    for i in 0 1 2 3 4 5; do
      mode=AUDIO
      [ "$sheet" = enhanced ] && [ $i -eq 5 ] && mode=MODE1/2352
      printf '  TRACK %02d %s\n    INDEX 01 %s\n' $((i + 1)) $mode "$(msf "${starts[$i]}")"
    done
  } > $sheet.cue
done

{ tone 350 5000; tone 450 5000; tone 560 5000; } > enhanced_audio.bin
ff -f lavfi -i "anoisesrc=seed=13:r=44100:d=5:a=1" -af "atrim=end_sample=$((300 * 588))" -ac 2 -f s16le \
  -c:a pcm_s16le enhanced_data.bin
cp enhanced_audio.bin enhanced_gap.bin
truncate -s $(((15000 + 11400) * 2352)) enhanced_gap.bin
cat enhanced_data.bin >> enhanced_gap.bin
audio_tracks() {
  for i in 0 1 2; do printf '  TRACK %02d AUDIO\n    INDEX 01 %s\n' $((i + 1)) "$(msf $((i * 5000)))"; done
}
{
  echo 'FILE "enhanced_gap.bin" BINARY'
  audio_tracks
  printf '  TRACK 04 MODE1/2352\n    INDEX 01 %s\n' "$(msf 26400)"
} > enhanced_gap.cue
{
  echo 'FILE "enhanced_audio.bin" BINARY'
  audio_tracks
  printf 'FILE "enhanced_data.bin" BINARY\n  TRACK 04 MODE1/2352\n    INDEX 01 00:00:00\n'
} > enhanced_next.cue
{
  echo 'REM SESSION 01'
  echo 'FILE "enhanced_audio.bin" BINARY'
  audio_tracks
  printf 'REM SESSION 02\nFILE "enhanced_data.bin" BINARY\n  TRACK 04 MODE1/2352\n'
  printf '    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n'
} > enhanced_session.cue

# The six-track disc. Each track's own tone starts where its pregap does.
six_from=(0 200 410 560 725 885 1095)  # first sector of each track (its pregap) and the end
six_index=(0 230 410 605 725 885)      # INDEX 01
for i in 0 1 2 3 4 5; do tone $((300 + 100 * i)) $((six_from[i + 1] - six_from[i])); done > six.bin
six_titles=("Six One" "Caf\xc3\xa9 Six" "Six Three" "Six Four" "Six Five" "Six Six")
six_performers=("Player One" "" "Player Three" "" "" "Player Six")
six_isrc=(USQF12400011 "" "" USQF12400014 "" "")
{
  printf 'CATALOG 0724384960651\nTITLE "Six Disc"\nPERFORMER "Six Band"\nSONGWRITER "Six Writer"\n'
  printf 'COMPOSER "Six Composer"\nARRANGER "Six Arranger"\nMESSAGE "Six Message"\nUPC_EAN 0724384960651\n'
  echo 'FILE "six.bin" BINARY'
  for i in 0 1 2 3 4 5; do
    printf '  TRACK %02d AUDIO\n    TITLE "%b"\n' $((i + 1)) "${six_titles[$i]}"
    [ -z "${six_performers[$i]}" ] || printf '    PERFORMER "%s"\n' "${six_performers[$i]}"
    [ -z "${six_isrc[$i]}" ] || printf '    ISRC %s\n' "${six_isrc[$i]}"
    [ "${six_from[$i]}" -eq "${six_index[$i]}" ] || printf '    INDEX 00 %s\n' "$(msf "${six_from[$i]}")"
    printf '    INDEX 01 %s\n' "$(msf "${six_index[$i]}")"
  done
} > six.cue
{
  printf 'CD_DA\n\nCATALOG "0724384960651"\n\nCD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n'
  printf '    TITLE "Six Disc"\n    PERFORMER "Six Band"\n    SONGWRITER "Six Writer"\n'
  printf '    COMPOSER "Six Composer"\n    ARRANGER "Six Arranger"\n    MESSAGE "Six Message"\n'
  printf '    UPC_EAN "0724384960651"\n  }\n}\n'
  for i in 0 1 2 3 4 5; do
    printf '\nTRACK AUDIO\n'
    [ -z "${six_isrc[$i]}" ] || printf 'ISRC "%s"\n' "${six_isrc[$i]}"
    # Latin-1, as cdrdao writes CD-TEXT.
    title=$(printf '%b' "${six_titles[$i]}" | iconv -f UTF-8 -t LATIN1)
    printf 'CD_TEXT {\n  LANGUAGE 0 {\n    TITLE "%s"\n' "$title"
    [ -z "${six_performers[$i]}" ] || printf '    PERFORMER "%s"\n' "${six_performers[$i]}"
    printf '  }\n}\n'
    printf 'FILE "six.bin" %s %s\n' "$(msf "${six_from[$i]}")" "$(msf $((six_from[i + 1] - six_from[i])))"
    [ "${six_from[$i]}" -eq "${six_index[$i]}" ] || printf 'START %s\n' "$(msf $((six_index[i] - six_from[i])))"
  done
} > six.toc
# The Nero image: track 1's two-second pregap and the sectors, then its chunks (cue points, disc-at-once
# layout with the catalogue number and the ISRCs, one session, a CD), then the footer pointing at the
# first chunk. The layout's offsets are bytes into the image, whose first sector is that of the pregap.
python3 - six.bin six.nrg "${six_from[*]}" "${six_index[*]}" <<'PY'
import struct, sys
audio = open(sys.argv[1], "rb").read()
starts = [int(v) for v in sys.argv[3].split()]
index1 = [int(v) for v in sys.argv[4].split()]
leadout = starts.pop()
isrc = {1: b"USQF12400011", 4: b"USQF12400014"}
bcd = lambda n: (n // 10) << 4 | n % 10
at = lambda sector: (sector + 150) * 2352
cue = struct.pack(">BBBBi", 1, 0, 0, 0, -150)
for n, (first, start) in enumerate(zip(starts, index1), 1):
    cue += struct.pack(">BBBBi", 1, bcd(n), 0, 0, -150 if n == 1 else first)
    cue += struct.pack(">BBBBi", 1, bcd(n), 1, 0, start)
cue += struct.pack(">BBBBi", 1, 0xAA, 1, 0, leadout)
dao = b"0724384960651\0" + struct.pack(">HBB", 0, 1, len(starts))
for n, (first, start, end) in enumerate(zip(starts, index1, starts[1:] + [leadout]), 1):
    dao += isrc.get(n, b"").ljust(12, b"\0") + struct.pack(">HHH", 2352, 0x0700, 1)
    dao += struct.pack(">QQQ", 0 if n == 1 else at(first), at(start), at(end))
dao = struct.pack(">I", len(dao) + 4) + dao
chunks = b"CUEX" + struct.pack(">I", len(cue)) + cue + b"DAOX" + struct.pack(">I", len(dao)) + dao
chunks += b"SINF" + struct.pack(">II", 4, len(starts)) + b"MTYP" + struct.pack(">II", 4, 1) + b"END!\0\0\0\0"
with open(sys.argv[2], "wb") as f:
    f.write(bytes(150 * 2352) + audio[: leadout * 2352] + chunks + b"NER5" + struct.pack(">Q", at(leadout)))
PY

printf 'FILE "absent.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' > broken_missing.cue
printf 'FILE "split1.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n' \
  > broken_short.cue
printf 'FILE "single.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:05:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n' \
  > broken_order.cue
ff -f lavfi -i "anoisesrc=seed=5:r=8000:d=1:a=1" -af "atrim=end_sample=4096" -f u8 -c:a pcm_u8 broken_binary.cue
: > broken_empty.cue
printf 'FILE "single.bin" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n' > broken_mode.cue
printf 'FILE "../tone48m.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' > broken_rate.cue
