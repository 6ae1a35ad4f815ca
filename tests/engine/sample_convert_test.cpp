// The vector loops that interleave decoder planes and make 16-bit samples: every length around their step
// sizes (4, 8 and 16 frames) and a start inside the planes, against converting each sample on its own. The
// vector steps and the scalar tail must agree bit for bit, or a lossless song stops being exact.
#include "engine/decode/sample_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/pcm16.h"

namespace {

using engine::ToPcm16;
using engine::decode::ConvertFloatPlanarToPcm16;
using engine::decode::ConvertFloatToPcm16;
using engine::decode::ConvertIntPlanarToPcm16;
using engine::decode::ConvertPlanar;
using engine::decode::ConvertScaledPlanar;
using engine::decode::SampleType;

constexpr size_t kLengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100};
constexpr size_t kOffsets[] = {0, 1, 5};

// Samples that differ from frame to frame and channel to channel, with the extremes and integers that a
// float cannot hold exactly (so rounding shows) among them.
std::vector<int32_t> IntPlane(size_t frames, uint32_t channel) {
  static const int32_t kSpecial[] = {INT32_MIN, INT32_MAX, 16777217, -16777217, 0, 1, -1, 123456789};
  std::vector<int32_t> plane(frames);
  uint32_t state = 2654435761u * (channel + 1);
  for (size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    plane[i] = i % 5 == 0 ? kSpecial[(i / 5 + channel) % 8] : static_cast<int32_t>(state);
  }
  return plane;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // Empty vectors may hold no storage at all, and memcmp must not see a null pointer even for 0 bytes.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(SampleConvert, ScaledPlanesInterleaveAsEachSampleAlone) {
  struct Case {
    uint32_t channels;
    uint32_t bits;  // the full scale that libFLAC's integers have
  };
  const Case cases[] = {{2, 16}, {2, 24}, {2, 32}, {1, 16}, {3, 24}};
  for (const Case& c : cases) {
    const float scale = 1.0f / static_cast<float>(uint64_t{1} << (c.bits - 1));
    for (size_t offset : kOffsets) {
      for (size_t frames : kLengths) {
        std::vector<std::vector<int32_t>> planes;
        std::vector<const int32_t*> pointers;
        for (uint32_t ch = 0; ch < c.channels; ++ch) planes.push_back(IntPlane(offset + frames, ch));
        for (const auto& p : planes) pointers.push_back(p.data());
        std::vector<float> want(frames * c.channels);
        for (size_t i = 0; i < frames; ++i)
          for (uint32_t ch = 0; ch < c.channels; ++ch)
            want[i * c.channels + ch] = static_cast<float>(planes[ch][offset + i]) * scale;
        std::vector<float> got(frames * c.channels, -7.0f);
        ConvertScaledPlanar(pointers.data(), offset, frames, c.channels, scale, got.data());
        EXPECT_TRUE(SameBits(got, want))
            << c.channels << " channels of " << c.bits << " bits, " << frames << " frames from " << offset;
      }
    }
  }
}

TEST(SampleConvert, StereoPlanesInterleaveAsEachSampleAlone) {
  for (SampleType type : {SampleType::F32, SampleType::S32, SampleType::S16}) {
    for (size_t offset : kOffsets) {
      for (size_t frames : kLengths) {
        const std::vector<int32_t> ints[2] = {IntPlane(offset + frames, 0), IntPlane(offset + frames, 1)};
        std::vector<uint8_t> bytes[2];
        std::vector<float> want(frames * 2);
        for (int ch = 0; ch < 2; ++ch) {
          for (size_t i = 0; i < offset + frames; ++i) {
            float sample = 0.0f;
            if (type == SampleType::F32) {
              sample = static_cast<float>(ints[ch][i]) * (1.0f / 2147483648.0f);
              bytes[ch].insert(bytes[ch].end(), reinterpret_cast<const uint8_t*>(&sample),
                               reinterpret_cast<const uint8_t*>(&sample) + sizeof sample);
            } else if (type == SampleType::S32) {
              sample = static_cast<float>(ints[ch][i]) * (1.0f / 2147483648.0f);
              bytes[ch].insert(bytes[ch].end(), reinterpret_cast<const uint8_t*>(&ints[ch][i]),
                               reinterpret_cast<const uint8_t*>(&ints[ch][i]) + sizeof(int32_t));
            } else {
              const auto s16 = static_cast<int16_t>(ints[ch][i] >> 16);
              sample = engine::FromPcm16(s16);
              bytes[ch].insert(bytes[ch].end(), reinterpret_cast<const uint8_t*>(&s16),
                               reinterpret_cast<const uint8_t*>(&s16) + sizeof s16);
            }
            if (i >= offset) want[(i - offset) * 2 + static_cast<size_t>(ch)] = sample;
          }
        }
        // Planes as a decoder allocates them: aligned, whatever the start frame.
        std::vector<float> storage[2];
        const uint8_t* planes[2];
        for (int ch = 0; ch < 2; ++ch) {
          storage[ch].resize(bytes[ch].size() / sizeof(float) + 1);
          if (!bytes[ch].empty()) std::memcpy(storage[ch].data(), bytes[ch].data(), bytes[ch].size());
          planes[ch] = reinterpret_cast<const uint8_t*>(storage[ch].data());
        }
        std::vector<float> got(frames * 2, -7.0f);
        ConvertPlanar(type, planes, offset, frames, 2, got.data());
        EXPECT_TRUE(SameBits(got, want))
            << "type " << static_cast<int>(type) << ", " << frames << " frames from " << offset;
      }
    }
  }
}

// The float to 16-bit rule itself: ties to even, clipping, NaN to silence.
TEST(SampleConvert, FloatToPcm16RoundsTiesToEvenAndClips) {
  constexpr float kStep = 1.0f / 32768.0f;
  const struct {
    float in;
    int16_t out;
  } cases[] = {{0.5f * kStep, 0},
               {1.5f * kStep, 2},
               {2.5f * kStep, 2},
               {-1.5f * kStep, -2},
               {-0.5f * kStep, 0},
               {32766.5f * kStep, 32766},
               {1.0f, 32767},
               {-1.0f, -32768},
               {-1.5f, -32768},
               {std::numeric_limits<float>::infinity(), 32767},
               {-std::numeric_limits<float>::infinity(), -32768},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::denorm_min(), 0}};
  for (const auto& c : cases) EXPECT_EQ(ToPcm16(c.in), c.out) << c.in;
}

// Ties, values past full scale, NaN and infinities among ordinary samples.
std::vector<float> FloatSamples(size_t count, uint32_t seed) {
  static const float kSpecial[] = {2.5f / 32768.0f, -1.25f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(), 3.5f / 32768.0f};
  std::vector<float> in(count);
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    in[i] =
        i % 3 == 0 ? kSpecial[(i / 3 + seed) % 5] : static_cast<float>(static_cast<int32_t>(state)) / 2.0e9f;
  }
  return in;
}

TEST(SampleConvert, FloatBlocksToPcm16AsEachSampleAlone) {
  for (size_t count : kLengths) {
    const std::vector<float> in = FloatSamples(count, 12345);
    std::vector<int16_t> want(count);
    for (size_t i = 0; i < count; ++i) want[i] = ToPcm16(in[i]);
    std::vector<int16_t> got(count, 7);
    ConvertFloatToPcm16(in.data(), count, got.data());
    EXPECT_EQ(got, want) << count << " samples";
  }
}

TEST(SampleConvert, FloatPlanesToPcm16AsEachSampleAlone) {
  for (uint32_t channels : {1u, 2u, 3u}) {
    for (size_t frames : kLengths) {
      std::vector<std::vector<float>> planes;
      std::vector<const float*> pointers;
      for (uint32_t c = 0; c < channels; ++c) planes.push_back(FloatSamples(frames, 777 + c));
      for (const auto& p : planes) pointers.push_back(p.data());
      std::vector<int16_t> want(frames * channels);
      for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) want[i * channels + c] = ToPcm16(planes[c][i]);
      std::vector<int16_t> got(frames * channels, 7);
      ConvertFloatPlanarToPcm16(pointers.data(), frames, channels, got.data());
      EXPECT_EQ(got, want) << channels << " channels, " << frames << " frames";
    }
  }
}

// libFLAC's integers straight to 16-bit must give what the float path gives: every depth libFLAC decodes
// to 24 bits, the ties between two 16-bit steps and the extremes, one to three channels.
TEST(SampleConvert, IntPlanesToPcm16AsTheFloatPath) {
  for (uint32_t bits : {4u, 8u, 12u, 15u, 16u, 17u, 20u, 24u}) {
    const int32_t most = (int32_t{1} << (bits - 1)) - 1;
    const float scale = 1.0f / static_cast<float>(uint32_t{1} << (bits - 1));
    for (uint32_t channels : {1u, 2u, 3u}) {
      for (size_t frames : kLengths) {
        for (size_t offset : kOffsets) {
          std::vector<std::vector<int32_t>> storage(channels);
          std::vector<const int32_t*> planes(channels);
          for (uint32_t c = 0; c < channels; ++c) {
            std::vector<int32_t> raw = IntPlane(frames + offset, c);
            for (size_t i = 0; i < raw.size(); ++i) {
              const int32_t half = bits > 16 ? int32_t{1} << (bits - 17) : 0;
              // Every third sample a tie (odd and even steps), the rest spread over the range.
              int32_t v = raw[i] >> (33 - bits);
              if (i % 3 == 1 && bits > 16) v = (v & ~((half << 1) - 1)) | half;
              if (i % 7 == 2) v = i % 2 ? most : -most - 1;
              storage[c].push_back(v);
            }
            planes[c] = storage[c].data();
          }
          std::vector<float> floats(frames * channels);
          ConvertScaledPlanar(planes.data(), offset, frames, channels, scale, floats.data());
          std::vector<int16_t> want(floats.size());
          for (size_t i = 0; i < floats.size(); ++i) want[i] = ToPcm16(floats[i]);
          std::vector<int16_t> got(floats.size(), 7);
          ConvertIntPlanarToPcm16(planes.data(), offset, frames, channels, bits, got.data());
          EXPECT_EQ(got, want) << bits << " bits, " << channels << " channels, " << frames << " frames from "
                               << offset;
        }
      }
    }
  }
}

}  // namespace
