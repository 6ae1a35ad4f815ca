#include "engine/dsp/sinc_resampler.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "engine/dsp/sinc_tap.h"

// Compiled for AVX2 and FMA function by function, called only where the processor has both.
#define ENGINE_AVX2 __attribute__((target("avx2,fma")))

namespace engine {
namespace {

ENGINE_AVX2 inline float Sum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
}

// Frames 0 1 2 3 4 5 6 7 of a mono input as pairs 01 45 23 67, the order the coefficients are stored in.
ENGINE_AVX2 inline __m256 PairedFrames(const float* x) {
  return _mm256_castpd_ps(
      _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(x)), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Eight taps a step: unpacking the eight stored coefficients against themselves gives, lane by lane,
// the pairs for frames 0-3 and for frames 4-7 (kTapOrder).
ENGINE_AVX2 void Stereo(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position, increment = run.increment;
  for (uint32_t j = 0; j < run.frames;
       ++j, position += increment, increment += static_cast<uint64_t>(run.slope)) {
    const SincTap tap = LocateTap(table, run, position);
    const float* c = tap.row;
    const float* d = tap.row + taps;
    const float* x = tap.first;
    const __m256 t = _mm256_set1_ps(tap.t);
    // Four accumulators, sixteen taps a step: each sum's chain of multiply-adds would otherwise wait
    // out the instruction's latency at every step.
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
           a3 = _mm256_setzero_ps();
    uint32_t k = 0;
    for (; k + 16 <= taps; k += 16, x += 32) {
      const __m256 c0 = _mm256_fmadd_ps(_mm256_loadu_ps(d + k), t, _mm256_loadu_ps(c + k));
      const __m256 c1 = _mm256_fmadd_ps(_mm256_loadu_ps(d + k + 8), t, _mm256_loadu_ps(c + k + 8));
      a0 = _mm256_fmadd_ps(_mm256_unpacklo_ps(c0, c0), _mm256_loadu_ps(x), a0);
      a1 = _mm256_fmadd_ps(_mm256_unpackhi_ps(c0, c0), _mm256_loadu_ps(x + 8), a1);
      a2 = _mm256_fmadd_ps(_mm256_unpacklo_ps(c1, c1), _mm256_loadu_ps(x + 16), a2);
      a3 = _mm256_fmadd_ps(_mm256_unpackhi_ps(c1, c1), _mm256_loadu_ps(x + 24), a3);
    }
    if (k < taps) {  // taps are a multiple of 8
      const __m256 c0 = _mm256_fmadd_ps(_mm256_loadu_ps(d + k), t, _mm256_loadu_ps(c + k));
      a0 = _mm256_fmadd_ps(_mm256_unpacklo_ps(c0, c0), _mm256_loadu_ps(x), a0);
      a1 = _mm256_fmadd_ps(_mm256_unpackhi_ps(c0, c0), _mm256_loadu_ps(x + 8), a1);
    }
    a0 = _mm256_add_ps(a0, a2);
    a1 = _mm256_add_ps(a1, a3);
    const __m256 sum = _mm256_add_ps(a0, a1);  // l r l r | l r l r
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * size_t{j}), s);
  }
}

ENGINE_AVX2 void Mono(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position, increment = run.increment;
  for (uint32_t j = 0; j < run.frames;
       ++j, position += increment, increment += static_cast<uint64_t>(run.slope)) {
    const SincTap tap = LocateTap(table, run, position);
    const float* c = tap.row;
    const float* d = tap.row + taps;
    const __m256 t = _mm256_set1_ps(tap.t);
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    uint32_t k = 0;
    for (; k + 16 <= taps; k += 16) {
      a0 = _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_loadu_ps(d + k), t, _mm256_loadu_ps(c + k)),
                           PairedFrames(tap.first + k), a0);
      a1 = _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_loadu_ps(d + k + 8), t, _mm256_loadu_ps(c + k + 8)),
                           PairedFrames(tap.first + k + 8), a1);
    }
    if (k < taps)
      a0 = _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_loadu_ps(d + k), t, _mm256_loadu_ps(c + k)),
                           PairedFrames(tap.first + k), a0);
    const __m256 a = _mm256_add_ps(a0, a1);
    out[j] = Sum(a);
  }
}

}  // namespace

void SincResampleAvx2(const SincTable& table, const SincRun& run, float* out) {
  if (run.channels == 2)
    Stereo(table, run, out);
  else
    Mono(table, run, out);
}

}  // namespace engine
#else
namespace engine {
void SincResampleAvx2(const SincTable& table, const SincRun& run, float* out) {
  SincResampleScalar(table, run, out);
}
}  // namespace engine
#endif
