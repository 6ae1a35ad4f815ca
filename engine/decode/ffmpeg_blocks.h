// The block codecs of WAV and AIFF. The common ADPCM codecs the engine decodes itself (adpcm_blocks.h).
// Of the others, libavcodec decodes those whose packets are runs of fixed blocks that each decode without
// anything from before them (the rarer ADPCM variants with a header in every block, companded PCM): a
// seek goes to the block that holds the target by its byte offset and decodes from the block's start,
// which needs no timestamp. The byte rate in the headers of such files is often only nominal (some
// encoders write a bit rate that has nothing to do with the blocks), so timestamps derived from it put
// the audio in the wrong place.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

#include "engine/decode/adpcm_blocks.h"

namespace engine::decode {

// [any thread] Pure function. The layout of the ADPCM codecs that the engine decodes itself (MS ADPCM,
// 4-bit IMA ADPCM, ima4), all but the data offset; false for other codecs and for block sizes that do
// not fit the codec and channels.
bool OwnAdpcmLayout(const AVCodecParameters& par, AdpcmLayout* layout);

// [any thread] Pure function. Frames in each block of `par`'s codec when its blocks decode on their own
// and the headers give the block size; 0 otherwise (the codec carries state from block to block, or its
// blocks vary in length).
int64_t SelfContainedBlockFrames(const AVCodecParameters& par);

}  // namespace engine::decode
