// Plain PCM read straight from the source bytes: in place for a memory source, in blocks for a file.
// No codec library is involved, so reads and seeks are exact by construction.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/decode/backends.h"
#include "engine/decode/sample_convert.h"

namespace engine::decode {

struct PcmLayout {
  SampleType type = SampleType::S16;
  int64_t dataOffset = 0;   // byte offset of the first frame in the source
  uint32_t blockAlign = 0;  // bytes per frame: the sample size times the channel count
};

// `format` gives rate, channels and the length in frames; a file that holds fewer frames after the data
// offset is cut to what it holds.
std::unique_ptr<Decoder> MakePcmDecoder(std::unique_ptr<ByteInput> input, const PcmLayout& layout,
                                        AudioFormat format, TagSet tags);

}  // namespace engine::decode
