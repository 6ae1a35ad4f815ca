// ADPCM in WAV and AIFF-C decoded by our own code from the source bytes, a block at a time (the codecs:
// adpcm_blocks.h). A frame's block is found from its number alone, so seeks are exact by construction.
#pragma once

#include <memory>

#include "engine/decode/adpcm_blocks.h"
#include "engine/decode/backends.h"

namespace engine::decode {

// [decode worker] Reads the last block's bytes when the data ends inside one. `format` gives rate, channels
// and the length in frames; a file that holds fewer blocks after the data offset is cut to what it holds.
// Null when the layout's block size does not fit its codec and channels.
std::unique_ptr<Decoder> MakeAdpcmDecoder(std::unique_ptr<ByteInput> input, AdpcmLayout layout,
                                          AudioFormat format, TagSet tags);

}  // namespace engine::decode
