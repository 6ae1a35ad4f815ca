// The ADPCM codecs of WAV and AIFF-C decoded by our own code, block by block: MS ADPCM and IMA ADPCM
// (WAV) and ima4 (AIFF-C). Every block starts from its own header, so a block decodes to the same
// samples wherever decoding started, and a seek only picks the block. The arithmetic is the formats'
// reference one, with the rounding that the reference decoders use (a shifted sum of the step for IMA,
// the prediction rounded down for MS): a decoder that rounds otherwise drifts away from the reference over
// a block by hundreds of steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::decode {

enum class AdpcmCodec : uint8_t { Ms, ImaWav, ImaQt };

struct AdpcmLayout {
  AdpcmCodec codec = AdpcmCodec::ImaWav;
  int64_t dataOffset = 0;   // byte offset of the first block in the source
  uint32_t blockAlign = 0;  // bytes per block, all channels
  // MS ADPCM's predictor pairs (scaled by 256), from the header; the standard seven when it has none.
  std::vector<std::array<int16_t, 2>> coefficients;
};

// [any thread] Pure function. Frames a whole block decodes to; 0 when the block cannot hold a header for
// each channel and one sample more.
uint32_t AdpcmBlockFrames(const AdpcmLayout& layout, uint32_t channels);

// [any thread] Pure function, never allocates. Decodes `bytes` bytes of one block (fewer than a whole
// block at a cut end) into interleaved samples at `out` (room for AdpcmBlockFrames frames); returns the
// frames decoded, 0 when the bytes do not hold the headers.
size_t DecodeAdpcmBlock(const AdpcmLayout& layout, uint32_t channels, const uint8_t* block, size_t bytes,
                        int16_t* out);

}  // namespace engine::decode
