// The resampling kernel on its own: where its output sits in time, what it does to a constant, and
// the vector kernels against the portable one.
#include "engine/dsp/sinc_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

constexpr double kOne = 4294967296.0;

struct Case {
  uint32_t channels;
  double step;
};
// Tables of every length the vector kernels have a path of their own for (40, 48, 56 and 64 taps at
// steps 1.088, 1.5, 1.7 and 2.0) and longer ones, with an odd number of eights among them (40, 56,
// 136 at 4.354), which the kernels finish with a half step.
const Case kCases[] = {{1, 0.5},   {2, 0.5},   {1, 1.0}, {2, 1.0}, {1, 1.5}, {2, 1.5}, {2, 1.3},   {2, 0.181},
                       {1, 1.088}, {2, 1.088}, {1, 1.7}, {2, 1.7}, {1, 2.0}, {2, 2.0}, {2, 4.354}, {2, 16.0}};

// Input frames around a run of `frames` outputs starting at `first` (a real frame position), with the
// run's position relative to the vector's start.
struct Input {
  std::vector<float> frames;
  SincRun run;
};
Input MakeInput(const SincTable& table, const Case& c, double first, uint32_t frames, double step,
                double (*signal)(double frame, uint32_t channel)) {
  const uint32_t lead = table.taps;  // frames kept before `first`
  const auto count = static_cast<size_t>(first + frames * step) + 2 * table.taps + 2;
  Input in;
  in.frames.resize(count * c.channels);
  const auto origin = static_cast<int64_t>(std::floor(first)) - lead;
  for (size_t f = 0; f < count; ++f)
    for (uint32_t ch = 0; ch < c.channels; ++ch)
      in.frames[f * c.channels + ch] = static_cast<float>(signal(static_cast<double>(origin + f), ch));
  const double relative = first - static_cast<double>(origin);
  in.run = SincRun{in.frames.data(), c.channels, static_cast<uint64_t>(relative * kOne),
                   static_cast<uint64_t>(step * kOne), frames};
  return in;
}

double SlowSine(double frame, uint32_t channel) { return 0.5 * std::sin(frame * 0.01 + channel); }
double Constant(double, uint32_t channel) { return channel ? -0.25 : 0.75; }

TEST(SincResampler, OutputSitsAtItsPosition) {
  // A tone far below every cut-off comes out as the tone itself at each output's exact position; a
  // frame's offset in the taps would show as an error of 0.005 or more.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, step " << c.step);
    const SincTable& table = SincFilterBank::Shared().ForStep(c.step);
    const double first = 1000.37;
    Input in = MakeInput(table, c, first, 300, c.step, SlowSine);
    std::vector<float> out(300 * c.channels);
    SincResample(table, in.run, out.data());
    for (uint32_t j = 0; j < 300; ++j)
      for (uint32_t ch = 0; ch < c.channels; ++ch)
        ASSERT_NEAR(out[j * c.channels + ch], SlowSine(first + j * c.step, ch), 2e-4) << j;
  }
}

TEST(SincResampler, ConstantPassesAtEveryPhase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, step " << c.step);
    const SincTable& table = SincFilterBank::Shared().ForStep(c.step);
    Input in = MakeInput(table, c, 50.0, 500, 0.6180339887, Constant);  // every phase, unevenly
    std::vector<float> out(500 * c.channels);
    SincResample(table, in.run, out.data());
    for (uint32_t j = 0; j < 500; ++j)
      for (uint32_t ch = 0; ch < c.channels; ++ch)
        ASSERT_NEAR(out[j * c.channels + ch], Constant(0, ch), 2e-6) << j;
  }
}

TEST(SincResampler, VectorKernelsMatchThePortableOne) {
  for (const SincKernel kernel : {SincKernel::kSse2, SincKernel::kAvx2, SincKernel::kAvx512}) {
    if (!SincKernelAvailable(kernel)) continue;
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message()
                   << "kernel " << static_cast<int>(kernel) << ", " << c.channels << " ch, step " << c.step);
      const SincTable& table = SincFilterBank::Shared().ForStep(c.step);
      Input in = MakeInput(table, c, 20.71, 257, c.step, [](double f, uint32_t ch) {
        return std::sin(f * 1.3 + ch) * 0.3 + std::sin(f * 0.071) * 0.4;  // fills the whole band
      });
      std::vector<float> vector(257 * c.channels), scalar(257 * c.channels);
      SincResampleWith(kernel, table, in.run, vector.data());
      SincResampleScalar(table, in.run, scalar.data());
      for (size_t i = 0; i < vector.size(); ++i) ASSERT_NEAR(vector[i], scalar[i], 1e-5) << i;
    }
  }
}

TEST(SincFilterBank, DownsamplingCutsAtOrBelowTheOutputsNyquist) {
  // The scale chosen for a step is never below it (which would let frequencies above the output's
  // Nyquist fold back) and at most a sixteenth of an octave above it.
  const SincFilterBank& bank = SincFilterBank::Shared();
  EXPECT_EQ(bank.ForStep(0.1).taps, SincFilterBank::kBaseTaps);
  EXPECT_EQ(bank.ForStep(1.0).taps, SincFilterBank::kBaseTaps);
  for (double step : {1.0001, 1.088, 1.5, 2.0, 2.177, 4.354, 15.9, 16.0, 40.0}) {
    SCOPED_TRACE(step);
    const SincTable& table = bank.ForStep(step);
    EXPECT_GE(table.scale, std::min(step, 16.0));
    EXPECT_LE(table.scale, std::min(step, 16.0) * std::exp2(1.0 / 16) * (1 + 1e-12));
  }
}

}  // namespace
}  // namespace engine
