/*
 * Feeds MagnitudeSpectrum generated tones, a constant and a square wave to pin down which bin a
 * frequency lands in and how magnitudes are scaled.
 */
#include "engine/analysis/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {
namespace {

TEST(Spectrum, ToneLandsInItsBinWithinScale) {
  struct Case {
    uint32_t size;
    uint32_t bin;  // a tone exactly on this bin
  } cases[] = {{512, 10}, {1024, 100}, {2048, 300}, {4096, 7}};
  for (const Case& c : cases) {
    std::vector<float> mono(c.size), out(c.size / 2);
    // Whole cycles fill the block, so the tone sits on a bin centre: 10 cycles in 512 samples must
    // peak at out[10].
    for (uint32_t i = 0; i < c.size; ++i)
      mono[i] = static_cast<float>(std::sin(2 * M_PI * c.bin * i / c.size));
    MagnitudeSpectrum(mono.data(), c.size, out.data());
    const auto peak = std::max_element(out.begin(), out.end());
    EXPECT_EQ(peak - out.begin(), c.bin) << c.size;
    EXPECT_NEAR(*peak, 0.5f, 0.01f);  // a full-scale sine reads 0.5
    EXPECT_LT(out[c.bin + 3], 1e-3f);
  }
}

TEST(Spectrum, FullScaleInputStaysWithinOne) {
  std::vector<float> dc(1024, 1.0f), square(1024), out(512);
  // Four samples low, then four high: a period of 8 puts the fundamental on bin 1024 / 8 = 128.
  for (uint32_t i = 0; i < 1024; ++i) square[i] = (i / 4) % 2 ? 1.0f : -1.0f;
  MagnitudeSpectrum(dc.data(), 1024, out.data());
  // A constant has no negative-frequency twin to share its level with, so it reads 1, not a sine's
  // 0.5.
  EXPECT_NEAR(out[0], 1.0f, 1e-4);
  MagnitudeSpectrum(square.data(), 1024, out.data());
  for (float v : out) EXPECT_LE(v, 1.0f);
}

}  // namespace
}  // namespace engine
