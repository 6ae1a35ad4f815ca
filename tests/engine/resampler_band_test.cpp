// What the resampling kernel lets through, measured on its own output: a tone above the output's band
// (a source faster than the output, or one played faster) must be removed rather than folded back into
// the band, and a tone inside the band must come out without images. A slide's step changes from frame
// to frame, so a glide carries no sidebands at the rate of the mixing blocks.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/dsp/sinc_filter_bank.h"
#include "engine/dsp/sinc_resampler.h"
#include "fake_source.h"
#include "mixer_harness.h"

namespace engine {
namespace {

constexpr double kOne = 4294967296.0;
constexpr double kOutputRate = 44100.0;
constexpr uint32_t kFrames = 16384;  // output frames analysed

// Spectrum of `out` (mono) under a four-term Blackman-Harris window, each bin in dB against a full-scale
// sine of amplitude `amplitude` centred on a bin.
std::vector<double> SpectrumDb(const std::vector<float>& out, double amplitude) {
  const int n = static_cast<int>(out.size());
  std::vector<float> in(n);
  double windowSum = 0;
  for (int i = 0; i < n; ++i) {
    const double x = 2 * M_PI * i / n;
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    windowSum += w;
    in[i] = static_cast<float>(out[i] * w);
  }
  std::vector<fftwf_complex> bins(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), bins.data(), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  std::vector<double> db(bins.size());
  const double full = amplitude * windowSum / 2;
  for (size_t i = 0; i < bins.size(); ++i)
    db[i] = 20 * std::log10(std::max(1e-30, std::hypot(bins[i][0], bins[i][1]) / full));
  return db;
}

// A mono tone of `hz` at `sourceRate`, resampled at `step`.
std::vector<float> Resampled(double sourceRate, double hz, double step) {
  const SincTable& table = SincFilterBank::Shared().ForStep(step);
  const auto count = static_cast<size_t>(kFrames * step) + 2 * table.taps + 64;
  std::vector<float> frames(count);
  for (size_t f = 0; f < count; ++f)
    frames[f] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(f) / sourceRate));
  std::vector<float> out(kFrames);
  const SincRun run{frames.data(), 1, static_cast<uint64_t>(table.taps) << 32,
                    static_cast<uint64_t>(step * kOne), kFrames};
  SincResample(table, run, out.data());
  return out;
}

// A tone heard at `heardHz` in a spectrum: its level, and the strongest spur anywhere else (dB).
struct ToneAndSpur {
  double level, spur;
};
ToneAndSpur Measure(const std::vector<double>& db, double heardHz) {
  const auto at = static_cast<ptrdiff_t>(std::lround(heardHz / kOutputRate * kFrames));
  ToneAndSpur m{*std::max_element(db.begin() + at - 3, db.begin() + at + 4), -300};
  for (ptrdiff_t i = 4; i < static_cast<ptrdiff_t>(db.size()); ++i)
    if (std::abs(i - at) > 6) m.spur = std::max(m.spur, db[i]);
  return m;
}

TEST(ResamplerBand, ToneAboveTheOutputsBandIsRemovedNotFolded) {
  struct Case {
    double sourceRate, speed, hz;
  } cases[] = {
      {48000, 1.0, 22500}, {48000, 1.0, 23500}, {44100, 1.5, 15000}, {44100, 2.0, 15000},
      {96000, 1.0, 30000}, {32000, 2.0, 12000}, {22050, 4.0, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz at " << c.sourceRate << " Hz, speed " << c.speed);
    const std::vector<double> db =
        SpectrumDb(Resampled(c.sourceRate, c.hz, c.sourceRate * c.speed / kOutputRate), 0.5);
    const double worst = *std::max_element(db.begin() + 4, db.end());  // past the window's DC lobe
    std::printf("%7.0f Hz at %6.0f Hz x%.1f: strongest alias %.1f dB\n", c.hz, c.sourceRate, c.speed, worst);
    EXPECT_LE(worst, -70.0);
  }
}

TEST(ResamplerBand, ToneInsideTheBandKeepsItsLevelAndNoImages) {
  const double rates[] = {8000, 22050, 32000, 48000, 96000};
  const double speeds[] = {0.5, 0.75, 1.0, 1.5, 2.0};
  for (double rate : rates) {
    for (double speed : speeds) {
      const double step = rate * speed / kOutputRate;
      if (step == 1.0) continue;  // played untouched
      const double nyquist = std::min(rate * speed, kOutputRate) / 2;
      for (double tone : {0.1, 0.5, 0.8, 0.85, 0.9}) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz x" << speed << ", tone " << tone);
        const double heardHz = tone * nyquist;
        const ToneAndSpur m = Measure(SpectrumDb(Resampled(rate, heardHz / speed, step), 0.5), heardHz);
        EXPECT_LE(m.spur - m.level, -77.0);
        // Within 90% of the band a tone keeps its level (the window's scalloping is below 0.9 dB).
        if (tone <= 0.8) {
          EXPECT_GE(m.level, -1.5);
        }
      }
    }
  }
}

TEST(ResamplerBand, FineGridOfStepsAndTones) {
  // The cases above sit on round frequencies; the filters' errors peak between them: the stop band's
  // ripple, for tones above the output's band and for the images of tones inside the band, and, near
  // the band's edge, the rows' interpolation error and how much the rows' responses differ there.
  const double steps[] = {0.25, 0.5, 0.6,  0.73, 0.8, 0.9,  0.95, 0.99, 1.01, 1.03, 1.05, 1.088,
                          1.15, 1.2, 1.33, 1.5,  1.6, 1.75, 2.0,  2.5,  3.0,  4.2,  5.0};
  double worstAlias = -300, worstImage = -300, lowestLevel = 0;
  for (double step : steps) {
    const double sourceRate = kOutputRate * step;
    const double nyquist = std::min(sourceRate, kOutputRate) / 2;  // of the lower rate
    for (double above = 1.02; above < 1.6 && above * nyquist < sourceRate / 2; above += 0.037) {
      SCOPED_TRACE(::testing::Message() << "step " << step << ", tone at " << above << " of the band");
      const std::vector<double> db = SpectrumDb(Resampled(sourceRate, above * nyquist, step), 0.5);
      const double alias = *std::max_element(db.begin() + 4, db.end());
      worstAlias = std::max(worstAlias, alias);
      EXPECT_LE(alias, -70.0);
    }
    for (double tone = 0.05; tone < 0.9; tone += 0.0283) {
      SCOPED_TRACE(::testing::Message() << "step " << step << ", tone at " << tone << " of the band");
      const ToneAndSpur m =
          Measure(SpectrumDb(Resampled(sourceRate, tone * nyquist, step), 0.5), tone * nyquist);
      worstImage = std::max(worstImage, m.spur - m.level);
      EXPECT_LE(m.spur - m.level, -77.0);
      if (tone <= 0.8) {
        lowestLevel = std::min(lowestLevel, m.level);
        EXPECT_GE(m.level, -1.5);
      }
    }
  }
  std::printf(
      "fine grid: strongest alias %.1f dB, strongest image %.1f dB under its tone, lowest level %.2f dB\n",
      worstAlias, worstImage, lowestLevel);
}

TEST(ResamplerBand, GlideHasNoSidebands) {
  // A 1 kHz tone gliding from half to twice its speed over four seconds, through the mixer: the step must
  // move a little every frame. A step held over each mixing block (512 frames here) puts sidebands at
  // multiples of the block rate around the tone, 51 dB down at a device period of 441 frames.
  testing::MixerHarness h;
  Stream& s = h.Add(testing::Fake(44100, 2, 44100 * 12, testing::Sine(1000, 44100, 0.5f)));
  RequestAttribute(s, Attribute::Freq, 22050, 0);
  h.Render(4096);
  RequestAttribute(s, Attribute::Freq, 88200, 4 * 44100);
  h.Render(44100);  // one second into the glide
  const std::vector<float> stereo = h.Render(kFrames);
  std::vector<float> left(kFrames);
  for (uint32_t f = 0; f < kFrames; ++f) left[f] = stereo[2 * size_t{f}];
  const std::vector<double> db = SpectrumDb(left, 0.5);
  // The tone sweeps from 1375 Hz to about 1514 Hz over the window; what lies well away from that band
  // must be as quiet as the filter's floor.
  const double speedAt = 0.5 + 1.5 * (1.0 + 4096.0 / 44100) / 4;
  const double lowHz = 1000 * speedAt, highHz = 1000 * (speedAt + 1.5 * kFrames / (4.0 * 44100));
  double spur = -300;
  for (size_t i = 4; i < db.size(); ++i) {
    const double hz = static_cast<double>(i) * kOutputRate / kFrames;
    if (hz > lowHz - 300 && hz < highHz + 300) continue;
    spur = std::max(spur, db[i]);
  }
  std::printf("glide: strongest sideband %.1f dB\n", spur);
  EXPECT_LE(spur, -80.0);
}

}  // namespace
}  // namespace engine
