// Where a song decoded by libavcodec starts and how long it is, for the codecs whose containers do not
// say so in decoded frames: ASF counts in rounded milliseconds and includes the WMA decoder's priming,
// and WMA 1/2 swallow their first packet.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

#include "engine/decode/plausible_length.h"

namespace engine::decode {

// [any thread] Pure function. The frames a WMA decoder delivers (the decoder itself runs on into the
// encoder's padding: stop it there). `headerFrames` is the container's play duration in frames (-1 when
// it has none); `bytesLeft` is what follows the headers, for an estimate when a cut file lost its duration.
int64_t AsfPlayableFrames(const AVCodecParameters& par, int64_t headerFrames, int64_t bytesLeft);

// [any thread] Pure function. Whether the codec's first packet only primes the decoder, so that the song
// starts where that packet ends.
bool SwallowsFirstPacket(AVCodecID codec);

}  // namespace engine::decode
