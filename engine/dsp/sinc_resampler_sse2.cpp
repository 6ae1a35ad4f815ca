/*
 * Computes resampled frames with four-lane SSE2 arithmetic, one output at a time. For each output,
 * LocateTap gives the table row and first input frame, the loop interpolates eight coefficients a
 * step and accumulates their products, and the lanes are then folded into one sum per channel.
 * Stereo duplicates coefficients to fit interleaved frames, while Mono reorders the frames to fit
 * the coefficients. Without SSE2 the entry point forwards to the scalar kernel.
 */
#include "engine/dsp/sinc_resampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "engine/dsp/sinc_tap.h"

namespace engine {
namespace {

// Eight taps a step: per four stored coefficients, the low pair weighs two consecutive frames and the
// high pair the two four frames on (kTapOrder).
void Stereo(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position, increment = run.increment;
  for (uint32_t j = 0; j < run.frames;
       ++j, position += increment, increment += static_cast<uint64_t>(run.slope)) {
    const SincTap tap = LocateTap(table, run, position);
    const float* c = tap.row;
    const float* d = tap.row + taps;
    const float* x = tap.first;
    const __m128 t = _mm_set1_ps(tap.t);
    // One accumulator per product of a step: a single sum would wait out the add's latency each time.
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    // There is no tail loop: a tap count that is not a multiple of 8 would make the last step read
    // past the row's coefficients and deltas.
    for (uint32_t k = 0; k < taps; k += 8, x += 16) {
      const __m128 c0 = _mm_add_ps(_mm_loadu_ps(c + k), _mm_mul_ps(_mm_loadu_ps(d + k), t));
      const __m128 c1 = _mm_add_ps(_mm_loadu_ps(c + k + 4), _mm_mul_ps(_mm_loadu_ps(d + k + 4), t));
      // c0 holds taps 0 1 4 5 and c1 taps 2 3 6 7. Unpacking low gives 0 0 1 1 and 2 2 3 3,
      // unpacking high 4 4 5 5 and 6 6 7 7, so the four products meet frames 0-1, 2-3, 4-5 and 6-7
      // in memory order.
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_unpacklo_ps(c0, c0), _mm_loadu_ps(x)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_unpacklo_ps(c1, c1), _mm_loadu_ps(x + 4)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_unpackhi_ps(c0, c0), _mm_loadu_ps(x + 8)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_unpackhi_ps(c1, c1), _mm_loadu_ps(x + 12)));
    }
    const __m128 sum = _mm_add_ps(_mm_add_ps(a0, a2), _mm_add_ps(a1, a3));  // l r l r
    const __m128 lr = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));             // l r in the low half
    // Stores two floats only, so the last frame does not write past the end of the output.
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * size_t{j}), lr);
  }
}

void Mono(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position, increment = run.increment;
  for (uint32_t j = 0; j < run.frames;
       ++j, position += increment, increment += static_cast<uint64_t>(run.slope)) {
    const SincTap tap = LocateTap(table, run, position);
    const float* c = tap.row;
    const float* d = tap.row + taps;
    const float* x = tap.first;
    const __m128 t = _mm_set1_ps(tap.t);
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (uint32_t k = 0; k < taps; k += 8, x += 8) {
      const __m128 c0 = _mm_add_ps(_mm_loadu_ps(c + k), _mm_mul_ps(_mm_loadu_ps(d + k), t));
      const __m128 c1 = _mm_add_ps(_mm_loadu_ps(c + k + 4), _mm_mul_ps(_mm_loadu_ps(d + k + 4), t));
      // Unaligned loads, since the first frame can fall on any float of the input.
      const __m128 x0 = _mm_loadu_ps(x), x1 = _mm_loadu_ps(x + 4);
      a0 = _mm_add_ps(a0, _mm_mul_ps(c0, _mm_movelh_ps(x0, x1)));  // frames 0 1 4 5
      a1 = _mm_add_ps(a1, _mm_mul_ps(c1, _mm_movehl_ps(x1, x0)));  // frames 2 3 6 7
    }
    __m128 a = _mm_add_ps(a0, a1);
    // Folds four lanes to two, then two to one: lanes 0+2 and 1+3 first, then their sum in lane 0.
    a = _mm_add_ps(a, _mm_movehl_ps(a, a));
    a = _mm_add_ss(a, _mm_shuffle_ps(a, a, 1));
    out[j] = _mm_cvtss_f32(a);
  }
}

}  // namespace

void SincResampleSse2(const SincTable& table, const SincRun& run, float* out) {
  if (run.channels == 2)
    Stereo(table, run, out);
  else
    Mono(table, run, out);
}

}  // namespace engine
#else
namespace engine {
// Keeps the symbol defined on every target, as SincResampleWith names it unconditionally.
void SincResampleSse2(const SincTable& table, const SincRun& run, float* out) {
  SincResampleScalar(table, run, out);
}
}  // namespace engine
#endif
