#include "engine/dsp/sinc_filter_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "engine/dsp/downsampling_prototypes.h"

namespace engine {
namespace {

// Window shape and cut-off (a fraction of the Nyquist frequency), chosen by measurement for the base
// filter's 48 taps on a fine grid of steps below 1 and tones: images of a tone up to 90% of the Nyquist
// frequency stay at least 80 dB under it. The cut-off sits a little low because the window's transition
// is wider than the gap between 90% and 110% that the images fall into; a window of 7.3 with the cut at
// 98.5% left images of a tone at 79% of the band only 76 dB down.
constexpr double kKaiserBeta = 7.9;
constexpr double kCutoff = 0.975;

// The downsampling filters' prototypes, stretched by each scale: minimax designs, generated with the
// bands they were designed for. Their stop band starts just above the output's Nyquist frequency (for
// the scale at or above the step), so that what a faster source holds above the output's band is removed
// rather than folded back into it. Their taps are what a stream played faster pays for every frame, so
// their pass band is only as flat as a tone's level needs, and ends where a scale up to 4.4% above the
// step still keeps 80% of the output's band.
static_assert(kNearLength == SincFilterBank::kNearTaps && kFarLength == SincFilterBank::kFarTaps);

// A prototype's cosine series at t prototype frames from its centre, zero beyond its length.
template <size_t kTerms>
double Prototype(const double (&series)[kTerms], double length, double t) {
  if (!(std::abs(t) < length / 2)) return 0.0;
  // Clenshaw's recurrence: one cosine a point instead of one a term.
  const double x = std::cos(2 * M_PI * t / length);
  double b1 = 0.0, b2 = 0.0;
  for (size_t k = kTerms - 1; k > 0; --k) {
    const double b0 = series[k] + 2 * x * b1 - b2;
    b2 = b1;
    b1 = b0;
  }
  return series[0] + x * b1 - b2;
}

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

// The base filter at x input frames from the position, for a table of `taps`; `norm` is
// 1 / BesselI0(kKaiserBeta).
double BaseFilter(double x, uint32_t taps, double norm) {
  const double half = taps / 2.0;
  const double u = x / half;
  if (!(u * u < 1.0)) return 0.0;
  const double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) * norm;
  const double arg = M_PI * x * kCutoff;
  return (std::abs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg) * window;
}

// Fills rows (phases + 1 of them, the last one the first shifted by a frame) from filter(x), x the input
// frame minus the position, then turns every row but the last into coefficients followed by deltas.
template <typename Filter>
void Tabulate(uint32_t taps, uint32_t phases, Filter filter, float* out) {
  const double half = taps / 2.0;
  std::vector<double> raw(size_t{phases + 1} * taps);
  for (uint32_t r = 0; r <= phases; ++r) {
    const double phase = static_cast<double>(r) / phases;
    double* row = raw.data() + size_t{r} * taps;
    // The filters are even, and tap k at phase r lies as far from its position as tap taps-1-k at
    // phase 1-r on the other side: the second half of the rows is the first half mirrored, which halves
    // the bank's build (evaluating the filters is nearly all of it).
    if (2 * r > phases) {
      const double* mirror = raw.data() + size_t{phases - r} * taps;
      for (uint32_t k = 0; k < taps; ++k) row[k] = mirror[taps - 1 - k];
      continue;
    }
    double sum = 0.0;
    for (uint32_t k = 0; k < taps; ++k) {
      row[k] = filter(static_cast<double>(k) - (half - 1.0) - phase);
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
    // rows for the same interpolation error: every table costs about the same memory. A stretched
    // prototype spans its length times the scale; the table holds all of it, in the next multiple of 8
    // taps (the kernels' step), the taps beyond its span zero.
    const uint32_t length = scale < kNearScales ? kNearTaps : kFarTaps;
    const uint32_t taps =
        i == 0 ? kBaseTaps : (static_cast<uint32_t>(std::ceil(length * scale - 1e-9)) + 7) & ~7u;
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
    float* rows = storage_.data() + at;
    if (i == 0) {
      const double norm = 1.0 / BesselI0(kKaiserBeta);
      Tabulate(
          shapes[i].taps, shapes[i].phases, [norm](double x) { return BaseFilter(x, kBaseTaps, norm); },
          rows);
    } else {
      const double scale = Scale(i);
      if (scale < kNearScales) {
        Tabulate(
            shapes[i].taps, shapes[i].phases,
            [scale](double x) { return Prototype(kNearSeries, kNearLength, x / scale); }, rows);
      } else {
        Tabulate(
            shapes[i].taps, shapes[i].phases,
            [scale](double x) { return Prototype(kFarSeries, kFarLength, x / scale); }, rows);
      }
    }
    tables_.push_back({shapes[i].taps, shapes[i].phases, rows, i == 0 ? 1.0 : Scale(i)});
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
