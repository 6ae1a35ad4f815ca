#!/usr/bin/env bash
# Synthesizes and encodes the test songs into the folder given as $1. Deterministic (bit-exact encoder
# flags, seeded noise) and quick; needs the ffmpeg, sox, oggenc, lame and opusenc command-line tools and
# python3.
#
# Tags on every tagged song: artist "Fixture Artist", title "Stereo Tone" (tone44.*) or "Mono Tone"
# (tone48m.*), album "Fixture Album", date "2024", comment "synthesized", genre "Test", track "3".
#
#   tone44.{mp3,ogg,flac,wma,wav}  1.5 s, 44100 Hz stereo, 66150 frames of source: left 440 Hz, right 660 Hz,
#                                  both at amplitude 0.5 (-6 dBFS). mp3 128 kbit/s CBR with a LAME tag,
#                                  ogg Vorbis q4, flac level 5, wma wmav2 128 kbit/s, wav 16-bit PCM.
#   tone48m.{mp3,ogg,flac,wma,wav} 1.0 s, 48000 Hz mono, 48000 frames: 1000 Hz at amplitude 0.5.
#   tone22m.mp3                    1.0 s, 22050 Hz mono, 22050 frames: 1000 Hz at 0.5, MPEG-2 layer III 64 kbit/s
#                                  with a LAME tag (tags as tone48m, title "Mono Tone").
#   tone44_s24.wav, tone44_s24.flac  tone44 as 24-bit PCM WAV and 24-bit FLAC (untagged; the samples are
#                                  the 16-bit ones shifted up, so they match ref_tone44.wav exactly).
#   tone44_flac.ogg                tone44's FLAC stream in an Ogg container (untagged; needs the FLAC add-on).
#   tone44_noxing.mp3              as tone44.mp3 but without a Xing/LAME header (length must be scanned),
#                                  its decoded length is a whole number of 1152-sample frames.
#   tone44.aiff                    tone44 as 16-bit AIFF with an ID3 chunk (tags as tone44.*).
#   tone44_sowt.aifc, tone44_fl32.aifc, tone44_s24.aiff  tone44 as AIFF-C little-endian 16-bit, AIFF-C 32-bit
#                                  float and 24-bit AIFF (untagged; all hold the 16-bit samples exactly).
#   tone48m_fl64.aifc, tone48m_sox.aiff  tone48m as AIFF-C 64-bit float and as 16-bit AIFF written by sox
#                                  (untagged).
#   tone44.opus, tone48m.opus      tone44 and tone48m by opusenc (64 kbit/s, tags as the others): 48000 Hz,
#                                  72000 and 48000 frames once pre-skip and end trimming are honoured.
#   ref_tone44.opus.wav, ref_tone48m.opus.wav  float reference decodes of them by opusdec (at 48000 Hz).
#   speex.ogg                      0.5 s Speex in Ogg (a known container with a codec the engine lacks).
#   seek_*                         3 s of the demo tune (from 6 s on) for the seek table, by outside encoders
#                                  at a few settings: seek44.{wav,aiff,flac,wma} (ffmpeg, sox), seek44.ogg
#                                  (oggenc -q 3), seek44_managed.ogg (oggenc --managed -b 96), seek22m.ogg
#                                  (22050 Hz mono, oggenc -q 0), seek48.ogg (48 kHz, oggenc -q 8),
#                                  seek_noxing.mp3 (lame 64 kbit/s mono CBR without a length header, ID3v2.3
#                                  and ID3v1 tags), seek_vbr.mp3 (lame -V 2), seek_vbr_noxing.mp3 (lame -V 6
#                                  without a length header), seek22m_vbr_noxing.mp3 (MPEG-2, lame -V 9, no
#                                  length header, ID3 tags), seek48.opus and seek22m.opus (opusenc),
#                                  seek44_wmav1.wma (ffmpeg wmav1), seek48_wmav2.wma and seek48_wmav1.wma
#                                  (48 kHz, 160 and 128 kbit/s), seek44_wmav2_32k.wma, seek22m_wmav2.wma and
#                                  seek16m_wmav1.wma (low bit rates, where WMA codes noise: 32 kbit/s, and
#                                  22050 Hz and 16000 Hz mono at 24 kbit/s), seek8m_msadpcm.wav (MS ADPCM by ffmpeg, 8 kHz
#                                  mono), seek44_msadpcm.wav (MS ADPCM by sox), seek44_ima.wav (IMA ADPCM by
#                                  sox), seek44_ima4.aifc (AIFF-C ima4 by ffmpeg), seek44_mulaw.wav (mu-law
#                                  by ffmpeg); seek_tagged_noxing.mp3 and
#                                  seek22m_tagged_noxing.mp3: the audio of seek_noxing.mp3 and
#                                  seek22m_vbr_noxing.mp3 between an ID3v2 tag and an APEv2 + ID3v1 tag
#                                  whose bytes look like more frames; seek_damaged_noxing.mp3 and
#                                  seek22m_damaged_noxing.mp3: the same audio with noise holding a false
#                                  sync between two frames; seek22m_twice_noxing.mp3: seek22m's frames,
#                                  that ID3v2 tag and the frames again (mp3-fixtures.py);
#                                  tone44_free320.mp3, tone44_free400.mp3, tone44_free400_noxing.mp3: tone44
#                                  in free-format lame at 320 and 400 kbit/s (the last without a length
#                                  header), each with mpg123's float decode ref_NAME.mp3.wav; mpg123's 16-bit
#                                  decodes ref16_tone44.mp3.wav and ref16_tone44_free400.mp3.wav; seek_vbr_damaged2k.mp3,
#                                  seek_damaged2k_noxing.mp3, demo_damaged20k.mp3: 2 KiB and 20 KiB of
#                                  their frames overwritten by noise; seek_vbr_between.mp3: an APEv2 and an
#                                  ID3v1 tag between two frames of seek_vbr.mp3 (mp3-fixtures.py).
#   link_tone44.ogg, link_seek44.ogg, link_tone48m.ogg  oggenc encodes of tone44 (tagged "Fixture Artist",
#                                  "Stereo Tone"), seek44 and tone48m, each with a serial number of its own.
#   chain_same.ogg, chain_mixed.ogg  chained Ogg: link_tone44 then link_seek44 (both 44100 Hz stereo,
#                                  198450 frames), and link_tone44 then link_tone48m (48 kHz mono, 48000
#                                  frames: 44100 at 44100 Hz).
#   onepage8m.ogg, onepage44.ogg, odd8m.ogg  Vorbis whose audio fits on one Ogg page (oggenc): 0.5 s of 1 kHz
#                                  at 8000 Hz mono (4000 frames), 0.1 s of tone44's tones (4410 frames),
#                                  and 1001 frames of 1 kHz at 8000 Hz mono; ref_*.ogg.wav of each by oggdec.
#   chain_rates.ogg, chain_odd.ogg  seek48.ogg (48 kHz stereo) then onepage8m.ogg (168000 frames at 48 kHz),
#                                  and link_tone44.ogg then odd8m.ogg (66150 + 5519 at 44100 Hz, rounded up).
#   ref_tone44.wav, ref_tone48m.wav  the 16-bit PCM source signals (what the lossless files hold).
#   ref_tone44.mp3.wav, ref_tone48m.mp3.wav, ref_tone22m.mp3.wav  float (pcm_f32le) reference decodes of
#                                  the MP3 files by the ffmpeg tool.
#   ref_tone44.ogg.wav, ref_tone48m.ogg.wav  16-bit reference decodes of the Vorbis files by oggdec.
#   long.{wav,flac}                600 s, 44100 Hz stereo, 26460000 frames: 440/660 Hz sines at 1/8 (untagged).
#   long.{mp3,ogg,wma}             180 s, 44100 Hz stereo, 7938000 frames (mp3 with LAME tag).  Same tones.
#   long_noxing.mp3                180 s, CBR without a Xing/LAME header.
#   short.{mp3,ogg,flac,wma,wav}   2.0 s, 44100 Hz stereo, 88200 frames (the short end of the open benchmark).
#   trunc_head.{mp3,ogg,flac,wma,wav}  the first 20 bytes of tone44.* (headers cut).
#   trunc_tail.{mp3,ogg,flac,wma,wav}  the first three quarters of tone44.* (audio cut mid-song; the headers
#                                  are whole).
#   garbage.bin                    64 KiB of seeded noise bytes, no container.
#   opus.ogg                       0.5 s Opus in Ogg by ffmpeg's libopus encoder, 24000 frames.
#   video_only.wmv                 0.2 s of ASF with one video stream and no audio.
#   demo.ogg, demo.mp3             24 s, 44100 Hz stereo, 1058400 frames: a synthesized arpeggio tune over
#                                  C-Am-F-G with a bass line; artist "Quillfern Demo Band", title "First Light".
#                                  ogg Vorbis q5, mp3 192 kbit/s with a LAME tag.
#   demo.wav, demo.flac, demo.wma  the same tune and tags: 16-bit PCM source, FLAC, WMA 128 kbit/s, and demo.opus
#                                  (opusenc, untagged) (the decode
#                                  benchmark's songs).
#   tags_more.{mp3,ogg,flac,wma}   0.3 s of 440 Hz mono with the less common tags: composer "Comp", copyright
#                                  "Copy", subtitle "Sub", album artist "AArt", disc "2/3", publisher "Publ".
#   cd/                            CD images (CUE sheets and their files): see make-cd-images.sh.
#
# Lengths as decoded (what a decoder reports at open) where they differ from the source: tone44_noxing.mp3 67968 (59 whole
# frames), long_noxing.mp3 7939584; WMA loses its priming frame: tone44.wma 65424, tone48m.wma 47056,
# short.wma 87915, long.wma 7935863, demo.wma 1056660.
set -euo pipefail

out=${1:?usage: make-fixtures.sh OUTPUT_DIR}
scripts=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact=(-fflags +bitexact -flags:a +bitexact)

# Format-specific encoder and tag options for each extension.
codec_args() {
  case $1 in
    mp3) echo "-c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1" ;;
    ogg) echo "-c:a libvorbis -q:a 4" ;;
    flac) echo "-c:a flac -compression_level 5" ;;
    wma) echo "-c:a wmav2 -b:a 128k" ;;
    wav) echo "-c:a pcm_s16le" ;;
  esac
}

stereo44() { echo "aevalsrc=exprs=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=44100:d=$1"; }
mono48="aevalsrc=exprs=0.5*sin(2*PI*1000*t):s=48000:d=1"

ff -f lavfi -i "$(stereo44 1.5)" -c:a pcm_s16le "${exact[@]}" ref_tone44.wav
ff -f lavfi -i "$mono48" -c:a pcm_s16le "${exact[@]}" ref_tone48m.wav

encode_all() {
  local ext
  for ext in mp3 ogg flac wma wav; do
    # shellcheck disable=SC2046
    ff -i ref_tone44.wav $(codec_args $ext) "${exact[@]}" -metadata artist="Fixture Artist" \
      -metadata title="Stereo Tone" -metadata album="Fixture Album" -metadata date=2024 \
      -metadata comment=synthesized -metadata genre=Test -metadata track=3 tone44.$ext
    # shellcheck disable=SC2046
    ff -i ref_tone48m.wav $(codec_args $ext) "${exact[@]}" -metadata artist="Fixture Artist" \
      -metadata title="Mono Tone" -metadata album="Fixture Album" -metadata date=2024 \
      -metadata comment=synthesized -metadata genre=Test -metadata track=3 tone48m.$ext
    # shellcheck disable=SC2046
    ff -f lavfi -i "$(stereo44 2)" $(codec_args $ext) "${exact[@]}" short.$ext
  done
  ff -i ref_tone44.wav -c:a libmp3lame -b:a 128k -write_xing 0 "${exact[@]}" tone44_noxing.mp3
  ff -i ref_tone44.wav -c:a flac -f ogg "${exact[@]}" tone44_flac.ogg
  ff -i ref_tone44.wav -c:a pcm_s24le "${exact[@]}" tone44_s24.wav
  ff -i ref_tone44.wav -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 "${exact[@]}" tone44_s24.flac
  ff -f lavfi -i "aevalsrc=exprs=0.5*sin(2*PI*1000*t):s=22050:d=1" -c:a libmp3lame -b:a 64k -id3v2_version 3 \
    -write_id3v1 1 "${exact[@]}" -metadata artist="Fixture Artist" -metadata title="Mono Tone" \
    -metadata album="Fixture Album" -metadata date=2024 -metadata comment=synthesized -metadata genre=Test \
    -metadata track=3 tone22m.mp3
  ff -i tone22m.mp3 -c:a pcm_f32le "${exact[@]}" ref_tone22m.mp3.wav
  ff -i tone44.mp3 -c:a pcm_f32le "${exact[@]}" ref_tone44.mp3.wav
  ff -i tone48m.mp3 -c:a pcm_f32le "${exact[@]}" ref_tone48m.mp3.wav
  oggdec --quiet -o ref_tone44.ogg.wav tone44.ogg
  oggdec --quiet -o ref_tone48m.ogg.wav tone48m.ogg
}

aiff_songs() {
  local tags=(-metadata artist="Fixture Artist" -metadata title="Stereo Tone" -metadata album="Fixture Album"
    -metadata date=2024 -metadata comment=synthesized -metadata genre=Test -metadata track=3)
  ff -i ref_tone44.wav -c:a pcm_s16be -write_id3v2 1 -id3v2_version 3 "${exact[@]}" "${tags[@]}" tone44.aiff
  ff -i ref_tone44.wav -c:a pcm_s16le "${exact[@]}" -f aiff tone44_sowt.aifc
  ff -i ref_tone44.wav -c:a pcm_f32be "${exact[@]}" -f aiff tone44_fl32.aifc
  ff -i ref_tone44.wav -c:a pcm_s24be "${exact[@]}" tone44_s24.aiff
  ff -i ref_tone48m.wav -c:a pcm_f64be "${exact[@]}" -f aiff tone48m_fl64.aifc
  sox ref_tone48m.wav -t aiff tone48m_sox.aiff
}

opus_songs() {
  local tags=(--artist "Fixture Artist" --album "Fixture Album" --date 2024 --comment comment=synthesized
    --genre Test --tracknumber 3 --serial 1 --quiet --bitrate 64)
  opusenc "${tags[@]}" --title "Stereo Tone" ref_tone44.wav tone44.opus
  opusenc "${tags[@]}" --title "Mono Tone" ref_tone48m.wav tone48m.opus
  opusdec --quiet --float --rate 48000 tone44.opus ref_tone44.opus.wav
  opusdec --quiet --float --rate 48000 tone48m.opus ref_tone48m.opus.wav
}

long_songs() {
  local src=(-f lavfi -i "sine=f=440:r=44100:d=$1" -f lavfi -i "sine=f=660:r=44100:d=$1"
    -filter_complex "[0][1]join=inputs=2:channel_layout=stereo")
  ff "${src[@]}" -c:a pcm_s16le "${exact[@]}" long.wav
  ff -i long.wav -c:a flac "${exact[@]}" long.flac &
  src=(-f lavfi -i "sine=f=440:r=44100:d=180" -f lavfi -i "sine=f=660:r=44100:d=180"
    -filter_complex "[0][1]join=inputs=2:channel_layout=stereo")
  ff "${src[@]}" -c:a libmp3lame -b:a 128k "${exact[@]}" long.mp3 &
  ff "${src[@]}" -c:a libmp3lame -b:a 128k -write_xing 0 "${exact[@]}" long_noxing.mp3 &
  ff "${src[@]}" -c:a libvorbis -q:a 4 "${exact[@]}" long.ogg &
  ff "${src[@]}" -c:a wmav2 -b:a 128k "${exact[@]}" long.wma &
  wait
}

# An arpeggio of eighth notes (0.25 s) over a two-second-per-chord C-Am-F-G progression, with a decaying
# plucked envelope, a soft bass note per chord and a slight stereo spread.
demo_song() {
  local bar="mod(floor(t/2),4)"
  local root="if(eq($bar,0),0,if(eq($bar,1),-3,if(eq($bar,2),5,7)))"
  local third="if(eq($bar,1),3,4)"
  local step="mod(floor(t*4),8)"
  local semi="($root+if(eq($step,0),0,if(eq($step,1),$third,if(eq($step,2),7,if(eq($step,3),12,if(eq($step,4),$third+12,if(eq($step,5),12,if(eq($step,6),7,$third))))))))"
  local f="(261.63*pow(2,$semi/12))"
  local env="exp(-6*mod(t,0.25))"
  local lead="$env*(sin(2*PI*$f*t)+0.3*sin(4*PI*$f*t)+0.1*sin(6*PI*$f*t))"
  local fb="(65.41*pow(2,$root/12))"
  local bass="(0.6+0.4*exp(-1.5*mod(t,2)))*sin(2*PI*$fb*t)"
  local fade="min(1,t/0.5)*min(1,(24-t)/1.5)"
  local left="0.22*$fade*(1.0*$lead+0.8*$bass)"
  local right="0.22*$fade*(0.8*$lead+1.0*$bass)"
  local tags=(-metadata artist="Quillfern Demo Band" -metadata title="First Light")
  ff -f lavfi -i "aevalsrc=exprs='$left|$right':s=44100:d=24" -c:a pcm_s16le "${exact[@]}" "${tags[@]}" demo.wav
  ff -i demo.wav -c:a libvorbis -q:a 5 "${exact[@]}" "${tags[@]}" demo.ogg &
  ff -i demo.wav -c:a libmp3lame -b:a 192k -id3v2_version 3 -write_id3v1 1 "${exact[@]}" "${tags[@]}" demo.mp3 &
  ff -i demo.wav -c:a flac "${exact[@]}" "${tags[@]}" demo.flac &
  ff -i demo.wav -c:a wmav2 -b:a 128k "${exact[@]}" "${tags[@]}" demo.wma &
  opusenc --quiet --serial 1 demo.wav demo.opus &
  wait
}

long_songs 600 &
demo_song &
bash "$scripts/make-cd-images.sh" cd &
encode_all
aiff_songs
opus_songs
wait

seek_songs() {
  ff -ss 6 -t 3 -i demo.wav -c:a pcm_s16le "${exact[@]}" -map_metadata -1 seek44.wav
  ff -i seek44.wav -ac 1 -ar 22050 -c:a pcm_s16le "${exact[@]}" seek22m.wav
  ff -i seek44.wav -ar 48000 -c:a pcm_s16le "${exact[@]}" seek48.wav
  sox seek44.wav -t aiff seek44.aiff
  ff -i seek44.wav -c:a flac "${exact[@]}" seek44.flac
  ff -i seek44.wav -c:a wmav2 -b:a 128k "${exact[@]}" seek44.wma
  ff -i seek44.wav -c:a wmav1 -b:a 96k "${exact[@]}" seek44_wmav1.wma
  ff -i seek48.wav -c:a wmav2 -b:a 160k "${exact[@]}" seek48_wmav2.wma
  ff -i seek48.wav -c:a wmav1 -b:a 128k "${exact[@]}" seek48_wmav1.wma
  ff -i seek44.wav -c:a wmav2 -b:a 32k "${exact[@]}" seek44_wmav2_32k.wma
  ff -i seek22m.wav -c:a wmav2 -b:a 24k "${exact[@]}" seek22m_wmav2.wma
  ff -i seek44.wav -ac 1 -ar 16000 -c:a wmav1 -b:a 24k "${exact[@]}" seek16m_wmav1.wma
  ff -i seek44.wav -ac 1 -ar 8000 -c:a adpcm_ms "${exact[@]}" seek8m_msadpcm.wav
  sox seek44.wav -e ms-adpcm seek44_msadpcm.wav
  ff -i seek44.wav -c:a pcm_mulaw "${exact[@]}" seek44_mulaw.wav
  sox seek44.wav -e ima-adpcm seek44_ima.wav
  ff -i seek44.wav -c:a adpcm_ima_qt "${exact[@]}" -f aiff seek44_ima4.aifc
  oggenc --quiet -s 1 -q 3 -o seek44.ogg seek44.wav
  oggenc --quiet -s 1 --managed -b 96 -o seek44_managed.ogg seek44.wav
  oggenc --quiet -s 1 -q 0 -o seek22m.ogg seek22m.wav
  oggenc --quiet -s 1 -q 8 -o seek48.ogg seek48.wav
  lame --quiet -t -b 64 -m m --add-id3v2 --tt "Seek Song" --ta "Fixture Artist" --tl "Fixture Album" \
    --ty 2024 seek44.wav seek_noxing.mp3
  lame --quiet -V 2 seek44.wav seek_vbr.mp3
  lame --quiet -t -V 6 seek44.wav seek_vbr_noxing.mp3
  lame --quiet -t -V 9 -m m --add-id3v2 --tt "Seek Song" seek22m.wav seek22m_vbr_noxing.mp3
  lame --quiet -t -b 64 -m m seek44.wav untagged.mp3
  python3 "$scripts/mp3-fixtures.py" tags untagged.mp3 seek_tagged_noxing.mp3
  python3 "$scripts/mp3-fixtures.py" damage untagged.mp3 seek_damaged_noxing.mp3
  lame --quiet -t -V 9 -m m seek22m.wav untagged.mp3
  python3 "$scripts/mp3-fixtures.py" tags untagged.mp3 seek22m_tagged_noxing.mp3
  python3 "$scripts/mp3-fixtures.py" damage untagged.mp3 seek22m_damaged_noxing.mp3
  python3 "$scripts/mp3-fixtures.py" twice untagged.mp3 seek22m_twice_noxing.mp3
  rm untagged.mp3
  lame --quiet --freeformat -b 320 ref_tone44.wav tone44_free320.mp3
  lame --quiet --freeformat -b 400 ref_tone44.wav tone44_free400.mp3
  lame --quiet -t --freeformat -b 400 ref_tone44.wav tone44_free400_noxing.mp3
  for song in tone44_free320 tone44_free400 tone44_free400_noxing; do
    mpg123 -q -e f32 -w ref_$song.mp3.wav $song.mp3
  done
  for song in tone44 tone44_free400; do
    mpg123 -q -w ref16_$song.mp3.wav $song.mp3
  done
  python3 "$scripts/mp3-fixtures.py" overwrite seek_vbr.mp3 seek_vbr_damaged2k.mp3 2048
  python3 "$scripts/mp3-fixtures.py" overwrite seek_noxing.mp3 seek_damaged2k_noxing.mp3 2048
  python3 "$scripts/mp3-fixtures.py" overwrite demo.mp3 demo_damaged20k.mp3 20480
  python3 "$scripts/mp3-fixtures.py" between seek_vbr.mp3 seek_vbr_between.mp3
  opusenc --quiet --serial 1 seek48.wav seek48.opus
  opusenc --quiet --serial 1 --bitrate 24 seek22m.wav seek22m.opus
}
seek_songs

# Chained Ogg: links of distinct serial numbers one after the other.
chained_songs() {
  oggenc --quiet -s 11 -a "Fixture Artist" -t "Stereo Tone" -o link_tone44.ogg ref_tone44.wav
  oggenc --quiet -s 12 -t "Second Link" -o link_seek44.ogg seek44.wav
  oggenc --quiet -s 13 -t "Mono Link" -o link_tone48m.ogg ref_tone48m.wav
  cat link_tone44.ogg link_seek44.ogg > chain_same.ogg
  cat link_tone44.ogg link_tone48m.ogg > chain_mixed.ogg
  # Songs whose audio fits on one page, and links of them after links of other rates.
  ff -f lavfi -i "aevalsrc=exprs=0.5*sin(2*PI*1000*t):s=8000:d=0.5" -c:a pcm_s16le "${exact[@]}" onepage8m.wav
  ff -f lavfi -i "$(stereo44 0.1)" -c:a pcm_s16le "${exact[@]}" onepage44.wav
  ff -f lavfi -i "aevalsrc=exprs=0.5*sin(2*PI*1000*t):s=8000:d=0.125125" -c:a pcm_s16le "${exact[@]}" odd8m.wav
  for song in onepage8m onepage44 odd8m; do
    oggenc --quiet -s 21 -o $song.ogg $song.wav
    oggdec --quiet -o ref_$song.ogg.wav $song.ogg
    rm $song.wav
  done
  cat seek48.ogg onepage8m.ogg > chain_rates.ogg
  cat link_tone44.ogg odd8m.ogg > chain_odd.ogg
}
chained_songs

# Each Vorbis comment key alone, value "Live", in every container that carries Vorbis comments, by the
# encoders' own comment options: alias/KEY.flac (native FLAC), alias/KEY.oga (Ogg FLAC), alias/KEY.ogg
# (Vorbis), alias/KEY.opus; a space in a key is '+' in the file name. 0.1 s of 8 kHz mono silence.
alias_songs() {
  mkdir -p alias
  ff -f lavfi -i "anullsrc=r=8000:cl=mono" -t 0.1 -c:a pcm_s16le "${exact[@]}" alias/source.wav
  local key name
  for key in ARTIST AUTHOR TITLE ALBUM DATE YEAR COMMENT DESCRIPTION GENRE TRACKNUMBER TRACK COMPOSER \
    COPYRIGHT SUBTITLE VERSION ALBUMARTIST ALBUM_ARTIST "ALBUM ARTIST" DISCNUMBER DISC PUBLISHER ORGANIZATION \
    LABEL; do
    name=alias/${key// /+}
    flac --silent -f -T "$key=Live" -o "$name.flac" alias/source.wav
    flac --silent -f --ogg -T "$key=Live" -o "$name.oga" alias/source.wav
    oggenc --quiet -c "$key=Live" -o "$name.ogg" alias/source.wav
    opusenc --quiet --comment "$key=Live" alias/source.wav "$name.opus"
  done
  rm alias/source.wav
}
alias_songs

for ext in mp3 ogg flac wma wav; do
  head -c 20 tone44.$ext > trunc_head.$ext
  size=$(stat -c %s tone44.$ext)
  head -c $((size * 3 / 4)) tone44.$ext > trunc_tail.$ext
done
ff -f lavfi -i "anoisesrc=seed=7:r=32768:d=1:a=1" -f u16le -c:a pcm_u16le garbage.bin
ff -f lavfi -i "sine=f=440:r=48000:d=0.5" -c:a libopus "${exact[@]}" opus.ogg
ff -f lavfi -i "sine=f=440:r=16000:d=0.5" -c:a libspeex "${exact[@]}" speex.ogg
ff -f lavfi -i "color=c=black:s=32x32:r=10:d=0.2" -c:v wmv2 "${exact[@]}" -f asf video_only.wmv
for ext in mp3 ogg flac wma; do
  ff -f lavfi -i "sine=f=440:d=0.3" $(codec_args $ext) -metadata composer=Comp -metadata copyright=Copy \
    -metadata TIT3=Sub -metadata subtitle=Sub -metadata album_artist=AArt -metadata disc=2/3 -metadata publisher=Publ \
    "${exact[@]}" tags_more.$ext
done
