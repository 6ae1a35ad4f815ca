/*
 * Pins down float to 16-bit sample conversion at its edges, then checks that converting back
 * undoes it for all 65536 values.
 */
#include "engine/pcm16.h"

#include <gtest/gtest.h>

#include <limits>

namespace engine {
namespace {

TEST(Pcm16, RoundsClipsAndSilencesNan) {
  struct Case {
    float sample;
    int16_t pcm;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Full scale is 32768 steps, so 1.0f lands one above the largest int16_t and clips to 32767,
  // while -1.0f fits exactly.
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 32767},
      {-1.0f, -32768},
      {2.5f, 32767},
      {-7.0f, -32768},
      {inf, 32767},
      {-inf, -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
      {0.6f / 32768.0f, 1},  // nearest step, not towards zero
      {-0.6f / 32768.0f, -1},
      {0.4f / 32768.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPcm16(c.sample), c.pcm) << c.sample;
}

TEST(Pcm16, EveryValueSurvivesTheTripThroughFloat) {
  // The counter is an int because an int16_t could never exceed 32767 to end the loop.
  for (int v = -32768; v <= 32767; ++v) {
    const auto pcm = static_cast<int16_t>(v);
    ASSERT_EQ(ToPcm16(FromPcm16(pcm)), pcm);
  }
}

}  // namespace
}  // namespace engine
