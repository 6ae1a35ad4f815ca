// The widest steps of the conversions that run once per decoded sample (libFLAC's planes, float decoders'
// planes and 16-bit reads), eight or sixteen at a time where the processor has AVX2. The arithmetic is that
// of the narrower loops in sample_convert.h, operation for operation, so the samples are the same whichever
// runs.
#include "engine/decode/sample_convert.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "engine/base/cpu_features.h"

// Compiled for AVX2 function by function, called only where the processor has it.
#define ENGINE_AVX2 __attribute__((target("avx2")))

namespace engine::decode::detail {
namespace {

// Decided once at load time, before any decoder runs.
const bool kHasAvx2 = base::Cpu().avx2;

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

ENGINE_AVX2 size_t FloatStereoInterleaveSteps(const float* __restrict l, const float* __restrict r,
                                              size_t frames, float* __restrict out) {
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256 a = _mm256_loadu_ps(l + i);
    const __m256 b = _mm256_loadu_ps(r + i);
    const __m256 lo = _mm256_unpacklo_ps(a, b);  // frames 0 1 | 4 5
    const __m256 hi = _mm256_unpackhi_ps(a, b);  // frames 2 3 | 6 7
    _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  return i;
}

// FloatToPcm16Words, eight samples at a time.
ENGINE_AVX2 inline __m256i FloatToPcm16Words8(__m256 v) {
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
  v = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, _mm256_set1_ps(kPcm16Scale)), _mm256_set1_ps(-32768.0f)),
                    _mm256_set1_ps(32767.0f));
  return _mm256_cvtps_epi32(v);
}

ENGINE_AVX2 size_t FloatSteps(const float* __restrict in, size_t count, int16_t* __restrict out) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // Packing works within 128-bit halves: 0-3 8-11 | 4-7 12-15, put back in order by the permute.
    const __m256i packed = _mm256_packs_epi32(FloatToPcm16Words8(_mm256_loadu_ps(in + i)),
                                              FloatToPcm16Words8(_mm256_loadu_ps(in + i + 8)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  return i;
}

ENGINE_AVX2 size_t FloatStereoSteps(const float* __restrict l, const float* __restrict r, size_t frames,
                                    int16_t* __restrict out) {
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256 a = _mm256_loadu_ps(l + i);
    const __m256 b = _mm256_loadu_ps(r + i);
    // Frames 0 1 | 4 5 and 2 3 | 6 7: packed half by half, they come out in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_packs_epi32(FloatToPcm16Words8(_mm256_unpacklo_ps(a, b)),
                                           FloatToPcm16Words8(_mm256_unpackhi_ps(a, b))));
  }
  return i;
}

}  // namespace

size_t FloatStereoInterleaveWide(const float* l, const float* r, size_t frames, float* out) {
  return kHasAvx2 ? FloatStereoInterleaveSteps(l, r, frames, out) : 0;
}

size_t FloatToPcm16Wide(const float* in, size_t count, int16_t* out) {
  return kHasAvx2 ? FloatSteps(in, count, out) : 0;
}

size_t FloatStereoToPcm16Wide(const float* l, const float* r, size_t frames, int16_t* out) {
  return kHasAvx2 ? FloatStereoSteps(l, r, frames, out) : 0;
}

size_t ScaledStereoWide(const int32_t* l, const int32_t* r, size_t frames, float scale, float* out) {
  return kHasAvx2 ? ScaledStereoSteps(l, r, frames, scale, out) : 0;
}

size_t Int16StereoToPcm16Wide(const int32_t* l, const int32_t* r, size_t frames, int16_t* out) {
  return kHasAvx2 ? Int16StereoSteps(l, r, frames, out) : 0;
}

}  // namespace engine::decode::detail

#endif
