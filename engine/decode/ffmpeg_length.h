// Where a song decoded by libavcodec starts and how long it is, for the codecs whose containers do not
// say so in decoded frames: ASF counts in rounded milliseconds and includes the WMA decoder's priming,
// and Vorbis (like WMA 1/2) swallows its first packet.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

namespace engine::decode {

// [any thread] Pure function. The frames a WMA decoder delivers (the decoder itself runs on into the
// encoder's padding: stop it there). `headerFrames` is the container's play duration in frames (-1 when
// it has none); `bytesLeft` is what follows the headers, for an estimate when a cut file lost its duration.
int64_t AsfPlayableFrames(const AVCodecParameters& par, int64_t headerFrames, int64_t bytesLeft);

// [any thread] Pure function. An Opus stream's length: the container's duration counts the encoder's
// pre-skip, which the decoder drops.
int64_t OpusFrames(const AVCodecParameters& par, int64_t headerFrames);

// [any thread] Pure function. Whether the codec's first packet only primes the decoder, so that the song
// starts where that packet ends.
bool SwallowsFirstPacket(AVCodecID codec);

// [any thread] Pure function. `frames` when `bytes` of compressed audio can hold them, else an estimate
// from the size and `bitrate` (bits per second; 0 when unknown gives the most the bytes could hold): a
// container's length (a last page's granule, a play duration) may be damaged or made up, and the length
// is then what the file can plausibly hold.
int64_t PlausibleFrames(int64_t frames, int64_t bytes, uint32_t rate, uint32_t bitrate);

// [any thread] Pure function. The length in frames of a Vorbis song that starts at stream time
// `songStart`, from the last page's granule; -1 when the stream has no duration to take it from.
// `origin` is the demuxer's start time, from which it counts the stream's duration.
int64_t VorbisFrames(const AVStream& stream, int64_t origin, int64_t songStart);

}  // namespace engine::decode
