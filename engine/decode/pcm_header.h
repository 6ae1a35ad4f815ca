// The headers of the uncompressed containers, WAV (RIFF and RF64) and AIFF (and AIFF-C), read by our own
// code: these songs open and play without any codec library. Their compressed codecs (ADPCM, A-law, ...)
// are left to the FFmpeg decoders.
#pragma once

#include "engine/decode/pcm_decoder.h"

namespace engine::decode {

struct PcmHeader {
  bool plain = false;  // false: the headers are sound, the codec is not plain PCM
  PcmLayout layout;
  AudioFormat format;  // rate, channels, codec, bitrate and the frames the headers count
  TagSet tags;
};

// [decode worker] Reads the chunks at the input's start (seeking as it needs). Fails with Format when the
// format or audio chunk is missing, cut short or out of range (no channels, more than 64, a rate of 0).
Error ReadWaveHeader(ByteInput& input, PcmHeader* header);

// [decode worker] Walks a RIFF file's chunk headers. A chunk other than the audio that claims more bytes
// than the input holds is cut: before the audio the headers are incomplete (false); after it, the broken
// tail is hidden from the demuxer (Limit), which would otherwise allocate what the chunk claims. So is
// what follows the audio where no chunk can start (an id that is not four printable characters, zeros for
// example) or past the walk's budget: the demuxer would walk it to the file's end, 8 bytes at a time.
bool CheckRiffChunks(ByteInput& input);
Error ReadAiffHeader(ByteInput& input, PcmHeader* header);

}  // namespace engine::decode
