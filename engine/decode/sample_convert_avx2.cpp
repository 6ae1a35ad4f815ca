// The widest steps of the stereo conversions that run once per decoded sample (libFLAC's planes), eight or
// sixteen frames at a time where the processor has AVX2. The arithmetic is that of the narrower loops in
// sample_convert.h, operation for operation, so the samples are the same whichever runs.
#include "engine/decode/sample_convert.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Compiled for AVX2 function by function, called only where the processor has it.
#define ENGINE_AVX2 __attribute__((target("avx2")))

namespace engine::decode::detail {
namespace {

// Decided once at load time, before any decoder runs.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

ENGINE_AVX2 size_t ScaledStereoSteps(const int32_t* __restrict l, const int32_t* __restrict r, size_t frames,
                                     float scale, float* __restrict out) {
  const __m256 factor = _mm256_set1_ps(scale);
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256 a = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + i))), factor);
    const __m256 b = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i))), factor);
    // Within each 128-bit half: frames 0 1 | 4 5 and 2 3 | 6 7; the halves then go back in order.
    const __m256 lo = _mm256_unpacklo_ps(a, b);
    const __m256 hi = _mm256_unpackhi_ps(a, b);
    _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  return i;
}

ENGINE_AVX2 size_t Int16StereoSteps(const int32_t* __restrict l, const int32_t* __restrict r, size_t frames,
                                    int16_t* __restrict out) {
  size_t i = 0;
  for (; i + 16 <= frames; i += 16) {
    // Packing works within 128-bit halves: 0-3 8-11 | 4-7 12-15, put back in order by the permute.
    const __m256i a = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + i)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + i + 8))),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i b = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i + 8))),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i lo = _mm256_unpacklo_epi16(a, b);  // frames 0-3 | 8-11
    const __m256i hi = _mm256_unpackhi_epi16(a, b);  // frames 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 16),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return i;
}

}  // namespace

size_t ScaledStereoWide(const int32_t* l, const int32_t* r, size_t frames, float scale, float* out) {
  return kHasAvx2 ? ScaledStereoSteps(l, r, frames, scale, out) : 0;
}

size_t Int16StereoToPcm16Wide(const int32_t* l, const int32_t* r, size_t frames, int16_t* out) {
  return kHasAvx2 ? Int16StereoSteps(l, r, frames, out) : 0;
}

}  // namespace engine::decode::detail

#endif
