#include "engine/decode/adpcm_blocks.h"

#include <algorithm>

#include "engine/decode/decoder.h"

namespace engine::decode {
namespace {

constexpr int16_t kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t kImaIndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

struct ImaState {
  int predictor = 0;
  int index = 0;
  int16_t Next(int nibble) {
    const int step = kImaSteps[index];
    int diff = step >> 3;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 1) diff += step >> 2;
    predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
    index = std::clamp(index + kImaIndexSteps[nibble & 7], 0, 88);
    return static_cast<int16_t>(predictor);
  }
};

// Per channel a 4-byte header (the first sample, the step index), then groups of 4 bytes (8 samples, low
// nibble first) for each channel in turn.
size_t DecodeImaWav(uint32_t channels, const uint8_t* block, size_t bytes, int16_t* out) {
  if (channels > kMaxSongChannels || bytes < 4 * size_t{channels}) return 0;
  ImaState s[kMaxSongChannels];
  for (uint32_t c = 0; c < channels; ++c) {
    s[c].predictor = Le16(block + 4 * c);
    s[c].index = std::min<int>(block[4 * c + 2], 88);
    out[c] = static_cast<int16_t>(s[c].predictor);
  }
  const size_t groups = (bytes - 4 * size_t{channels}) / (4 * size_t{channels});
  const uint8_t* data = block + 4 * size_t{channels};
  for (size_t g = 0; g < groups; ++g) {
    for (uint32_t c = 0; c < channels; ++c) {
      for (size_t i = 0; i < 4; ++i) {
        const uint8_t byte = *data++;
        const size_t frame = 1 + g * 8 + i * 2;
        out[frame * channels + c] = s[c].Next(byte & 0x0F);
        out[(frame + 1) * channels + c] = s[c].Next(byte >> 4);
      }
    }
  }
  return 1 + groups * 8;
}

// Per channel 34 bytes: a big-endian header (the predictor's upper 9 bits, the step index) and 64
// samples, low nibble first.
size_t DecodeImaQt(uint32_t channels, const uint8_t* block, size_t bytes, int16_t* out) {
  if (bytes < 34 * size_t{channels}) return 0;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint8_t* part = block + 34 * size_t{c};
    const int header = static_cast<int16_t>(part[0] << 8 | part[1]);
    ImaState s;
    s.predictor = header & ~0x7F;
    s.index = std::min(header & 0x7F, 88);
    for (size_t i = 0; i < 32; ++i) {
      out[(2 * i) * channels + c] = s.Next(part[2 + i] & 0x0F);
      out[(2 * i + 1) * channels + c] = s.Next(part[2 + i] >> 4);
    }
  }
  return 64;
}

// Per channel a predictor number, then per channel the scale, the second sample and the first, then the
// samples' nibbles, high nibble first, channels interleaved.
size_t DecodeMs(const AdpcmLayout& layout, uint32_t channels, const uint8_t* block, size_t bytes,
                int16_t* out) {
  if (channels > 2 || bytes < 7 * size_t{channels}) return 0;
  int coeff1[2] = {};
  int coeff2[2] = {};
  int delta[2] = {};
  for (uint32_t c = 0; c < channels; ++c) {
    const size_t which = block[c];
    // A predictor the header does not hold marks a damaged block: the first pair predicts from the
    // last sample alone.
    const std::array<int16_t, 2> pair =
        which < layout.coefficients.size() ? layout.coefficients[which] : std::array<int16_t, 2>{256, 0};
    coeff1[c] = pair[0];
    coeff2[c] = pair[1];
    delta[c] = Le16(block + channels + 2 * c);
    out[c] = Le16(block + 5 * channels + 2 * c);  // the older of the two
    out[channels + c] = Le16(block + 3 * channels + 2 * c);
  }
  const size_t nibbles = (bytes - 7 * size_t{channels}) * 2;
  const uint8_t* data = block + 7 * size_t{channels};
  for (size_t k = 0; k < nibbles; ++k) {
    const size_t at = 2 * channels + k;  // the sample's place among the interleaved samples
    const uint32_t c = static_cast<uint32_t>(at % channels);
    const int code = k % 2 == 0 ? data[k / 2] >> 4 : data[k / 2] & 0x0F;
    // Pairs from a damaged header reach past int when both are at their extremes.
    const int64_t predicted =
        (int64_t{out[at - channels]} * coeff1[c] + int64_t{out[at - 2 * channels]} * coeff2[c]) >> 8;
    out[at] = Clamp16(predicted + (code >= 8 ? code - 16 : code) * delta[c]);
    // Past 2^20 every nibble but 0 clips the sample anyway; damaged blocks would grow it past int.
    delta[c] = std::clamp(kMsAdaptation[code] * delta[c] >> 8, 16, 1 << 20);
  }
  return 2 + nibbles / channels;
}

}  // namespace

uint32_t AdpcmBlockFrames(const AdpcmLayout& layout, uint32_t channels) {
  const int64_t align = layout.blockAlign;
  const int64_t ch = channels;
  if (ch == 0) return 0;
  int64_t frames = 0;
  switch (layout.codec) {
    case AdpcmCodec::Ms:
      frames = ch <= 2 && align >= 7 * ch ? 2 + (align - 7 * ch) * 2 / ch : 0;
      break;
    case AdpcmCodec::ImaWav:
      frames = align >= 4 * ch ? 1 + (align - 4 * ch) / (4 * ch) * 8 : 0;
      break;
    case AdpcmCodec::ImaQt:
      frames = align == 34 * ch ? 64 : 0;
      break;
  }
  return static_cast<uint32_t>(frames);
}

size_t DecodeAdpcmBlock(const AdpcmLayout& layout, uint32_t channels, const uint8_t* block, size_t bytes,
                        int16_t* out) {
  bytes = std::min<size_t>(bytes, layout.blockAlign);
  switch (layout.codec) {
    case AdpcmCodec::Ms:
      return DecodeMs(layout, channels, block, bytes, out);
    case AdpcmCodec::ImaWav:
      return DecodeImaWav(channels, block, bytes, out);
    case AdpcmCodec::ImaQt:
      return DecodeImaQt(channels, block, bytes, out);
  }
  return 0;
}

}  // namespace engine::decode
