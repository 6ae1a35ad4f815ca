// The vector loops that interleave decoder planes: every length around their step sizes (4 and 8 frames)
// and a start inside the planes, against converting each sample on its own. The vector steps and the
// scalar tail must agree bit for bit, or a lossless song stops being exact.
#include "engine/decode/sample_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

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

}  // namespace
