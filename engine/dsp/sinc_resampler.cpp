#include "engine/dsp/sinc_resampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

constexpr float kFracScale = 1.0f / 4294967296.0f;

struct Tap {
  const float* row;    // coefficients, then their deltas to the next row
  const float* first;  // input frame weighed by the first coefficient
  float t;             // fraction of the way to the next row
};

inline Tap Locate(const SincTable& table, const SincRun& run, uint64_t position) {
  const uint64_t scaled = (position & 0xFFFFFFFFu) * table.phases;
  const uint64_t frame = (position >> 32) - (table.taps / 2 - 1);
  return Tap{table.rows + (scaled >> 32) * 2 * table.taps, run.in + frame * run.channels,
             static_cast<float>(static_cast<uint32_t>(scaled)) * kFracScale};
}

}  // namespace

void SincResampleScalar(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position;
  for (uint32_t j = 0; j < run.frames; ++j, position += run.increment) {
    const Tap tap = Locate(table, run, position);
    const float* delta = tap.row + taps;
    if (run.channels == 2) {
      float l = 0.0f, r = 0.0f;
      for (uint32_t k = 0; k < taps; ++k) {
        const float c = tap.row[k] + delta[k] * tap.t;
        l += c * tap.first[2 * k];
        r += c * tap.first[2 * k + 1];
      }
      out[2 * j] = l;
      out[2 * j + 1] = r;
    } else {
      float v = 0.0f;
      for (uint32_t k = 0; k < taps; ++k) v += (tap.row[k] + delta[k] * tap.t) * tap.first[k];
      out[j] = v;
    }
  }
}

#if defined(__SSE2__)
namespace {

void Stereo(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position;
  for (uint32_t j = 0; j < run.frames; ++j, position += run.increment) {
    const Tap tap = Locate(table, run, position);
    const float* c = tap.row;
    const float* d = tap.row + taps;
    const float* x = tap.first;
    const __m128 t = _mm_set1_ps(tap.t);
    // Two accumulators hide the adds' latency.
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (uint32_t k = 0; k < taps; k += 4, x += 8) {
      const __m128 coef = _mm_add_ps(_mm_loadu_ps(c + k), _mm_mul_ps(_mm_loadu_ps(d + k), t));
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_unpacklo_ps(coef, coef), _mm_loadu_ps(x)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_unpackhi_ps(coef, coef), _mm_loadu_ps(x + 4)));
    }
    const __m128 sum = _mm_add_ps(a0, a1);                       // l r l r
    const __m128 lr = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));  // l r in the low half
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * size_t{j}), lr);
  }
}

void Mono(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position;
  for (uint32_t j = 0; j < run.frames; ++j, position += run.increment) {
    const Tap tap = Locate(table, run, position);
    const float* c = tap.row;
    const float* d = tap.row + taps;
    const __m128 t = _mm_set1_ps(tap.t);
    __m128 a = _mm_setzero_ps();
    for (uint32_t k = 0; k < taps; k += 4) {
      const __m128 coef = _mm_add_ps(_mm_loadu_ps(c + k), _mm_mul_ps(_mm_loadu_ps(d + k), t));
      a = _mm_add_ps(a, _mm_mul_ps(coef, _mm_loadu_ps(tap.first + k)));
    }
    a = _mm_add_ps(a, _mm_movehl_ps(a, a));
    a = _mm_add_ss(a, _mm_shuffle_ps(a, a, 1));
    out[j] = _mm_cvtss_f32(a);
  }
}

}  // namespace

void SincResample(const SincTable& table, const SincRun& run, float* out) {
  if (run.channels == 2)
    Stereo(table, run, out);
  else
    Mono(table, run, out);
}
#else
void SincResample(const SincTable& table, const SincRun& run, float* out) {
  SincResampleScalar(table, run, out);
}
#endif

}  // namespace engine
