// The mixer's inner loops, wide and narrow, against the frame-by-frame definition: gains, stored or
// added, clipped to +-1 with NaN as silence. Lengths straddle every vector step, so each loop's tail
// is reached.
#include "engine/mixer/mix_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine {
namespace {

// Runs each mix kernel over the same generated samples and compares every output frame with a
// scalar model of gain, add and clip. CheckModes walks the store and clip modes and the lengths,
// getting each kernel through a pick function that turns the two flags into template arguments.
// The AVX2 loops run only where kMixAvx2 is set. A second test holds the in-place block clippers
// to ClipUnit, sample by sample.
constexpr float kGl = 0.7f, kGr = 1.3f;
const uint32_t kLengths[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 1023};

// Loud (beyond full scale at these gains), negative and broken samples mixed.
float Sample(size_t i) {
  // The period is odd, so in interleaved stereo the NaNs fall on both channels: index 5 is a right
  // sample, 42 a left one.
  if (i % 37 == 5) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(std::sin(static_cast<double>(i) * 0.7) * 1.4);
}

// The prior output is added before the clip, so the sum is what gets limited, not the new voice
// alone.
float Expected(float in, float prior, float gain, bool store, bool clip) {
  float v = in * gain;
  if (!store) v += prior;
  return clip ? ClipUnit(v) : v;
}

// Equality is exact, so a kernel that rounds differently can fail. NaN never equals itself, and
// the modes without clipping pass it through, hence the first test.
bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

using Kernel = void (*)(float* __restrict, const float* __restrict, uint32_t, float, float);

template <int Ch>
void CheckModes(const char* name, Kernel (*pick)(bool store, bool clip)) {
  for (const bool store : {false, true}) {
    for (const bool clip : {false, true}) {
      for (const uint32_t n : kLengths) {
        SCOPED_TRACE(testing::Message() << name << ", " << Ch << " ch, store " << store << ", clip " << clip
                                        << ", " << n << " frames");
        // One spare output frame serves as a guard, and keeps the buffers non-empty at zero
        // frames.
        std::vector<float> src(size_t{n} * Ch + 1), out(2 * size_t{n} + 2), prior;
        for (size_t i = 0; i < src.size(); ++i) src[i] = Sample(i);
        for (size_t i = 0; i < out.size(); ++i) out[i] = 0.5f - 0.1f * static_cast<float>(i % 11);
        prior = out;
        pick(store, clip)(out.data(), src.data(), n, kGl, kGr);
        for (uint32_t f = 0; f < n; ++f) {
          ASSERT_TRUE(Same(out[2 * f], Expected(src[f * Ch], prior[2 * f], kGl, store, clip))) << f;
          // The right input is src[f] for mono, the same sample as the left, and src[2 * f + 1]
          // for stereo.
          ASSERT_TRUE(
              Same(out[2 * f + 1], Expected(src[f * Ch + Ch - 1], prior[2 * f + 1], kGr, store, clip)))
              << f;
        }
        EXPECT_EQ(out[2 * n], prior[2 * n]) << "wrote past the frames asked for";
      }
    }
  }
}

template <int Ch, bool Store, bool Clip>
constexpr Kernel kSse2 = MixConstSse2<Ch, Store, Clip>;
template <int Ch, bool Store, bool Clip>
constexpr Kernel kAvx2 = MixConstAvx2<Ch, Store, Clip>;

template <int Ch>
Kernel PickSse2(bool store, bool clip) {
  return store ? (clip ? kSse2<Ch, true, true> : kSse2<Ch, true, false>)
               : (clip ? kSse2<Ch, false, true> : kSse2<Ch, false, false>);
}
template <int Ch>
Kernel PickAvx2(bool store, bool clip) {
  return store ? (clip ? kAvx2<Ch, true, true> : kAvx2<Ch, true, false>)
               : (clip ? kAvx2<Ch, false, true> : kAvx2<Ch, false, false>);
}

TEST(MixKernels, EveryModeMatchesTheFrameByFrameDefinition) {
  CheckModes<1>("SSE2", PickSse2<1>);
  CheckModes<2>("SSE2", PickSse2<2>);
  // The skip returns from the test here, after the SSE2 checks have run.
  if (!kMixAvx2) GTEST_SKIP() << "no AVX2 on this machine";
  CheckModes<1>("AVX2", PickAvx2<1>);
  CheckModes<2>("AVX2", PickAvx2<2>);
}

TEST(MixKernels, ClipBlockClipsEverySampleAndSilencesNaN) {
  for (const uint32_t n : kLengths) {
    SCOPED_TRACE(testing::Message() << n << " frames");
    std::vector<float> in(2 * size_t{n} + 2);
    for (size_t i = 0; i < in.size(); ++i) in[i] = Sample(i) * 1.5f;
    for (void (*clip)(float*, uint32_t) : {ClipBlockSse2, ClipBlockAvx2}) {
      if (clip == ClipBlockAvx2 && !kMixAvx2) continue;
      // Clipping works in place, so each kernel gets a fresh copy and the input stays whole for
      // comparison.
      std::vector<float> out = in;
      clip(out.data(), n);
      for (uint32_t i = 0; i < 2 * n; ++i) ASSERT_EQ(out[i], ClipUnit(in[i])) << i;
      // With one frame the guard is about 2.07, which a clip running too far would turn into 1.
      EXPECT_TRUE(std::isnan(out[2 * n]) || out[2 * n] == in[2 * n]) << "clipped past the frames asked for";
    }
  }
}

}  // namespace
}  // namespace engine
