// Codecs whose packets are runs of fixed blocks that each decode without anything from before them (ADPCM
// with its predictor and step in every block's header, and companded PCM): a seek goes to the block that
// holds the target by its byte offset and decodes from the block's start, which needs no timestamp. The
// byte rate in the headers of such files is often only nominal (some encoders write a bit rate that has
// nothing to do with the blocks), so timestamps derived from it put the audio in the wrong place.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

namespace engine::decode {

// [any thread] Pure function. Frames in each block of `par`'s codec when its blocks decode on their own
// and the headers give the block size; 0 otherwise (the codec carries state from block to block, or its
// blocks vary in length).
int64_t SelfContainedBlockFrames(const AVCodecParameters& par);

// [any thread] Pure function. Whether libavcodec's decoder of the codec keeps its own predictor over a
// block's header when the two come close (AIFF-C ima4), so that what a block decodes to depends on every
// block before it; after a flush the header sets the state, as the format defines it. Such blocks are
// decoded one at a time, each after a flush.
bool FlushBeforeEachBlock(AVCodecID codec);

}  // namespace engine::decode
