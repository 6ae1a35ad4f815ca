#include "engine/dsp/sinc_filter_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {
namespace {

// Window shape and cut-off (a fraction of the Nyquist frequency), chosen by measurement for the base
// filter's 48 taps on a fine grid of steps below 1 and tones: images of a tone up to 90% of the Nyquist
// frequency stay at least 80 dB under it. The cut-off sits a little low because the window's transition
// is wider than the gap between 90% and 110% that the images fall into; a window of 7.3 with the cut at
// 98.5% left images of a tone at 79% of the band only 76 dB down.
constexpr double kKaiserBeta = 7.9;
constexpr double kCutoff = 0.975;

// The downsampling filters' prototype, stretched by each scale. Its stop band starts at the output's
// Nyquist frequency itself (for the scale at or above the step), so that what a faster source holds above
// the output's band is removed rather than folded back into it: the aliases of a tone just above that
// frequency land just below it, where the base filter's transition would let them through 18 dB down.
// With the taps it has, the price is a pass band that ends lower: within 1.5 dB to 80% of the output's
// Nyquist frequency, 6 dB down at 92.5% (as a scale may lie up to 4.4% above the step, a little lower
// there). Its taps are what a stream played faster pays for every frame, so it has as few as keep the
// measured margins on a fine grid of steps from 1.01 to 5 and tones: aliases of tones 2% or more above
// the output's band at least 79 dB down, a tone up to 90% of it at least 79 dB above its images.
constexpr double kDownKaiserBeta = 7.5;
constexpr double kDownCutoff = 0.925;

constexpr size_t kLineFloats = 16;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

double Scale(uint32_t index) {
  return std::exp2(static_cast<double>(index) / SincFilterBank::kScalesPerOctave);
}

// Fills rows (phases + 1 of them, the last one the first shifted by a frame) then turns every row but
// the last into coefficients followed by deltas.
void Tabulate(double scale, uint32_t taps, uint32_t phases, double beta, double cutoff, float* out) {
  const double half = taps / 2.0;
  const double windowNorm = 1.0 / BesselI0(beta);
  std::vector<double> raw(size_t{phases + 1} * taps);
  for (uint32_t r = 0; r <= phases; ++r) {
    const double phase = static_cast<double>(r) / phases;
    double* row = raw.data() + size_t{r} * taps;
    // Window and sinc are even, and tap k at phase r lies as far from its position as tap taps-1-k at
    // phase 1-r on the other side: the second half of the rows is the first half mirrored, which halves
    // the bank's build (Bessel series and sines are nearly all of it).
    if (2 * r > phases) {
      const double* mirror = raw.data() + size_t{phases - r} * taps;
      for (uint32_t k = 0; k < taps; ++k) row[k] = mirror[taps - 1 - k];
      continue;
    }
    double sum = 0.0;
    for (uint32_t k = 0; k < taps; ++k) {
      const double x = static_cast<double>(k) - (half - 1.0) - phase;  // input frame minus position
      const double u = x / half;
      const double window = u * u < 1.0 ? BesselI0(beta * std::sqrt(1.0 - u * u)) * windowNorm : 0.0;
      const double arg = M_PI * x * cutoff / scale;
      const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
      row[k] = sinc * window;
      sum += row[k];
    }
    // Every phase passes a constant exactly: no ripple at the phase rate.
    for (uint32_t k = 0; k < taps; ++k) row[k] /= sum;
  }
  for (uint32_t r = 0; r < phases; ++r) {
    const double* row = raw.data() + size_t{r} * taps;
    const double* next = row + taps;
    float* dst = out + size_t{r} * 2 * taps;
    for (uint32_t at = 0; at < taps; ++at) {
      const uint32_t k = (at & ~7u) | kTapOrder[at & 7];
      dst[at] = static_cast<float>(row[k]);
      dst[taps + at] = static_cast<float>(next[k] - row[k]);
    }
  }
}

}  // namespace

SincFilterBank::SincFilterBank() {
  constexpr uint32_t kScales = kScalesPerOctave * kOctaves + 1;
  struct Shape {
    uint32_t taps, phases;
  };
  std::vector<Shape> shapes;
  size_t total = 0;
  for (uint32_t i = 0; i < kScales; ++i) {
    const double scale = Scale(i);
    // A stretched filter varies more slowly between input frames, so it needs proportionally fewer
    // rows for the same interpolation error: every table costs about the same memory. Its taps go to
    // the nearest multiple of 8 (the kernels' step): a stretched filter's images lie far beyond its
    // stop band, so a few taps less cost none of the measured margin.
    const uint32_t base = i == 0 ? kBaseTaps : kDownTaps;
    const uint32_t taps = std::min(kMaxTaps, (static_cast<uint32_t>(std::lround(base * scale)) + 4) & ~7u);
    const uint32_t phases =
        std::max(4u, static_cast<uint32_t>(std::lround((i == 0 ? kBasePhases : kDownPhases) / scale)));
    shapes.push_back({taps, phases});
    total += size_t{taps} * 2 * phases;
  }
  // Every row starts on a cache line (rows are a multiple of 8 taps, 64 bytes), so that no vector load
  // of coefficients straddles two lines, which costs it twice.
  storage_.resize(total + kLineFloats);
  const auto misalign = reinterpret_cast<uintptr_t>(storage_.data()) % (kLineFloats * sizeof(float));
  size_t at = misalign ? kLineFloats - misalign / sizeof(float) : 0;
  for (uint32_t i = 0; i < kScales; ++i) {
    const bool down = i > 0;
    Tabulate(Scale(i), shapes[i].taps, shapes[i].phases, down ? kDownKaiserBeta : kKaiserBeta,
             down ? kDownCutoff : kCutoff, storage_.data() + at);
    tables_.push_back({shapes[i].taps, shapes[i].phases, storage_.data() + at});
    at += size_t{shapes[i].taps} * 2 * shapes[i].phases;
  }
}

const SincTable& SincFilterBank::ForStep(double step) const {
  if (!(step > 1.0)) return tables_.front();
  const double octaves = std::log2(std::min(step, kMaxStep));
  // A hair of tolerance keeps exact scales (2.0, 4.0) on their own table despite rounding.
  const auto index = static_cast<size_t>(std::ceil(octaves * kScalesPerOctave - 1e-9));
  return tables_[std::min(index, tables_.size() - 1)];
}

const SincFilterBank& SincFilterBank::Shared() {
  static const SincFilterBank bank;
  // Published once its tables are complete, so that a reader of Built() sees them filled.
  static const bool published = (built_.store(&bank, std::memory_order_release), true);
  (void)published;
  return bank;
}

}  // namespace engine
