// Streams at rates other than the output's, measured on the captured mix: what resampling adds to a
// tone, what it does across speed changes, and where a resampled stream ends.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/dsp/sinc_filter_bank.h"
#include "fake_source.h"
#include "mixer_harness.h"

namespace engine::testing {
namespace {

// The strongest bin away from the tone's, in dB against the tone's, over the left channel. The
// four-term Blackman-Harris window keeps the tone's own leakage near -92 dB beyond its main lobe.
double WorstSpurDb(const std::vector<float>& stereo) {
  const int n = static_cast<int>(stereo.size() / 2);
  std::vector<float> in(n);
  for (int i = 0; i < n; ++i) {
    const double x = 2 * M_PI * i / n;
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    in[i] = static_cast<float>(stereo[2 * size_t(i)] * w);
  }
  std::vector<fftwf_complex> bins(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), bins.data(), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  std::vector<double> mag(bins.size());
  for (size_t i = 0; i < bins.size(); ++i) mag[i] = std::hypot(bins[i][0], bins[i][1]);
  const auto peak = std::max_element(mag.begin(), mag.end()) - mag.begin();
  double spur = 0;
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(mag.size()); ++i)
    if (std::abs(i - peak) > 6) spur = std::max(spur, mag[i]);
  return 20 * std::log10(spur / mag[peak]);
}

TEST(Resampling, ImagesAndAliasesStay70dBBelowTheTone) {
  // Tones up to 90% of the lower of the two Nyquist frequencies (the source's at its speed, the
  // output's): images above the source's band and aliases folded from above the output's.
  const uint32_t rates[] = {8000, 22050, 32000, 48000, 96000};
  const double speeds[] = {0.5, 0.75, 1.0, 1.5, 2.0};
  const double tones[] = {0.1, 0.5, 0.8, 0.85, 0.9};  // of the lower Nyquist frequency
  for (uint32_t rate : rates) {
    for (double speed : speeds) {
      const double played = rate * speed;
      const double nyquist = std::min(played, double{kRate}) / 2;
      double worst = -300;
      for (double tone : tones) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz at speed " << speed << ", tone " << tone);
        MixerHarness h;
        Stream& s = h.Add(Fake(rate, 2, uint64_t{rate} * 4, Sine(tone * nyquist / speed, rate, 0.5f)));
        RequestAttribute(s, Attribute::Freq, static_cast<float>(played), 0);
        h.Render(2048);  // past the filter's start from silence
        const double db = WorstSpurDb(h.Render(16384));
        EXPECT_LE(db, -70.0);
        worst = std::max(worst, db);
      }
      std::printf("%6u Hz x%.2f: worst image or alias %.1f dB\n", rate, speed, worst);
    }
  }
}

TEST(Resampling, SpeedChangesCarryThePosition) {
  // A source whose every sample is its own frame number times 1e-6 plays its heard position: each
  // output frame must move on from the last by the current step, which a slide changes a little at a
  // time. A restarted phase, a dropped or repeated frame or a fraction lost at a change of step
  // (heard as a click) would show as an uneven move.
  struct Case {
    const char* name;
    float from, to;   // speeds
    uint32_t frames;  // of the slide; 0 sets the speed at once
  } cases[] = {
      {"slide off the own rate", 1.0f, 1.5f, 22050},    {"slide back to the own rate", 1.5f, 1.0f, 22050},
      {"slide up over two octaves", 0.5f, 2.0f, 44100}, {"fast slide down", 2.0f, 0.5f, 4410},
      {"set from the own rate", 1.0f, 2.0f, 0},         {"set back to the own rate", 1.3f, 1.0f, 0},
  };
  constexpr double kScale = 1e-6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixerHarness h;
    Stream& s =
        h.Add(Fake(kRate, 2, kRate * 4, [](uint64_t f, uint32_t) { return static_cast<float>(f * kScale); }));
    RequestAttribute(s, Attribute::Freq, kRate * c.from, 0);
    h.Render(4096);
    RequestAttribute(s, Attribute::Freq, kRate * c.to, c.frames);
    const std::vector<float> out = h.Render(c.frames + 8192);
    // Steps change once a mixing block, 512 frames here.
    const double change = c.frames ? std::abs(c.to - c.from) * 512 / c.frames : std::abs(c.to - c.from);
    const double lo = std::min(c.from, c.to), hi = std::max(c.from, c.to), slack = 0.05;
    double previous = 0;
    for (size_t f = 1; f < out.size() / 2; ++f) {
      const double move = (out[2 * f] - out[2 * f - 2]) / kScale;
      ASSERT_GE(move, lo - slack) << "frame " << f;
      ASSERT_LE(move, hi + slack) << "frame " << f;
      if (f > 1) {
        ASSERT_LE(std::abs(move - previous), change + slack) << "frame " << f;
      }
      previous = move;
    }
  }
}

TEST(Resampling, SeekStartsTheFilterAfresh) {
  // Frames from before a seek must not reach into the filter after it: full scale before, faintly
  // negative after. Its side lobes would carry a few percent of the old level into the first frames.
  MixerHarness h;
  Stream& s = h.Add(Fake(48000, 2, 100000, [](uint64_t f, uint32_t) { return f < 50000 ? 1.0f : -0.01f; }));
  h.Render(4096);
  RequestSeek(s, 60000);
  const std::vector<float> out = h.Render(4096);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_LT(out[i], 0.004f) << "frame " << i / 2;
  EXPECT_NEAR(out[2 * 4000], -0.01f, 1e-4);
}

TEST(Resampling, RateTooLowToMoveHoldsStill) {
  // A playback rate far below 1 Hz is accepted; the stream then barely moves, and mixes on.
  MixerHarness h;
  Stream& s = h.Add(Fake(kRate, 2, kRate, Constant(0.5f, 0.5f)));
  RequestAttribute(s, Attribute::Freq, 1e-9f, 0);
  const std::vector<float> out = h.Render(4096);
  EXPECT_EQ(s.voice.position.Read().frames, 0u);
  EXPECT_NEAR(out[2 * 4095], 0.5f, 0.05f);  // the first frame, through the filter's one side
}

TEST(Resampling, EndsOnTheLastSourceFrameWithItHeard) {
  struct Case {
    uint32_t rate;
    float speed;
    uint32_t channels;
  } cases[] = {{22050, 1.0f, 2}, {48000, 1.0f, 2}, {44100, 1.5f, 2}, {8000, 0.5f, 2},
               {96000, 2.0f, 2}, {22050, 1.0f, 1}, {48000, 1.5f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz at speed " << c.speed << ", " << c.channels << " ch");
    MixerHarness h;
    const uint64_t length = 3000;
    Stream& s = h.Add(Fake(c.rate, c.channels, length, Constant(0.5f, -0.5f)));
    RequestAttribute(s, Attribute::Freq, c.rate * c.speed, 0);
    const double step = c.rate * c.speed / kRate;
    const auto heard = static_cast<uint32_t>(std::ceil(length / step));  // output frames of the source
    const std::vector<float> out = h.Render(heard + 2048);
    EXPECT_TRUE(s.voice.status.Ended());
    EXPECT_EQ(s.voice.position.Read().frames, length);
    // The constant holds from shortly after the start (the filter rises from silence) to shortly
    // before the end, then silence follows.
    const auto margin =
        static_cast<uint32_t>(std::ceil(SincFilterBank::Shared().ForStep(step).taps / 2 / step)) + 1;
    for (uint32_t f = margin; f + margin < heard; ++f) {
      ASSERT_NEAR(out[2 * f], 0.5f, 2e-3) << f;
      ASSERT_NEAR(out[2 * f + 1], c.channels == 2 ? -0.5f : 0.5f, 2e-3) << f;
    }
    for (uint32_t f = heard + 1; f < heard + 2048; ++f) ASSERT_EQ(out[2 * f], 0.0f) << f;
  }
}

}  // namespace
}  // namespace engine::testing
