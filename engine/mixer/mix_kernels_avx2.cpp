// The mixer's inner loops eight floats a step. [audio thread] Never block, lock or allocate.
#include "engine/mixer/mix_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "engine/base/cpu_features.h"

// AVX2 only, function by function: no multiply-adds, whose single rounding would make the results
// differ from the SSE2 loops'.
#define ENGINE_AVX2 __attribute__((target("avx2")))

namespace engine {

const bool kMixAvx2 = base::Cpu().avx2;

namespace {

ENGINE_AVX2 inline __m256 ClipUnit8(__m256 v) {
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));  // NaN lanes to 0
  return _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_set1_ps(-1.0f), v));
}

// Four output frames at once, as Emit.
template <bool Store, bool Clip>
ENGINE_AVX2 inline void Emit4(float* o, __m256 v) {
  if constexpr (!Store) v = _mm256_add_ps(v, _mm256_loadu_ps(o));
  if constexpr (Clip) v = ClipUnit8(v);
  _mm256_storeu_ps(o, v);
}

ENGINE_AVX2 void ClipAll(float* out, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= 2 * n; i += 8) _mm256_storeu_ps(out + i, ClipUnit8(_mm256_loadu_ps(out + i)));
  ClipBlockSse2(out + i, n - i / 2);
}

template <int Ch, bool Store, bool Clip>
ENGINE_AVX2 void Mix(float* __restrict out, const float* __restrict src, uint32_t n, float gl, float gr) {
  const __m256 g = _mm256_setr_ps(gl, gr, gl, gr, gl, gr, gl, gr);
  // Eight frames a step, walking pointers.
  const uint32_t steps = n / 8;
  float* o = out;
  const float* x = src;
  float* const end = out + size_t{steps} * 16;
  if constexpr (Ch == 2) {
    for (; o != end; o += 16, x += 16) {
      Emit4<Store, Clip>(o, _mm256_mul_ps(_mm256_loadu_ps(x), g));
      Emit4<Store, Clip>(o + 8, _mm256_mul_ps(_mm256_loadu_ps(x + 8), g));
    }
  } else {
    for (; o != end; o += 16, x += 8) {
      const __m256 v = _mm256_loadu_ps(x);
      // Each frame twice, in lanes: 0 0 1 1 | 4 4 5 5 and 2 2 3 3 | 6 6 7 7, then halves in order.
      const __m256 lo = _mm256_unpacklo_ps(v, v), hi = _mm256_unpackhi_ps(v, v);
      Emit4<Store, Clip>(o, _mm256_mul_ps(_mm256_permute2f128_ps(lo, hi, 0x20), g));
      Emit4<Store, Clip>(o + 8, _mm256_mul_ps(_mm256_permute2f128_ps(lo, hi, 0x31), g));
    }
  }
  const uint32_t done = steps * 8;
  MixConstSse2<Ch, Store, Clip>(out + 2 * size_t{done}, src + size_t{done} * Ch, n - done, gl, gr);
}

}  // namespace

// The entry points carry no target of their own: GCC would take one for another version of the
// function declared in the header.
void ClipBlockAvx2(float* out, uint32_t n) { ClipAll(out, n); }

template <int Ch, bool Store, bool Clip>
void MixConstAvx2(float* __restrict out, const float* __restrict src, uint32_t n, float gl, float gr) {
  Mix<Ch, Store, Clip>(out, src, n, gl, gr);
}

#define ENGINE_MIX_CONST(ch, store, clip)                                                                  \
  template void MixConstAvx2<ch, store, clip>(float* __restrict, const float* __restrict, uint32_t, float, \
                                              float);
ENGINE_MIX_CONST(1, false, false)
ENGINE_MIX_CONST(1, false, true)
ENGINE_MIX_CONST(1, true, false)
ENGINE_MIX_CONST(1, true, true)
ENGINE_MIX_CONST(2, false, false)
ENGINE_MIX_CONST(2, false, true)
ENGINE_MIX_CONST(2, true, false)
ENGINE_MIX_CONST(2, true, true)
#undef ENGINE_MIX_CONST

}  // namespace engine
#else
namespace engine {

const bool kMixAvx2 = false;

void ClipBlockAvx2(float* out, uint32_t n) { ClipBlockSse2(out, n); }

template <int Ch, bool Store, bool Clip>
void MixConstAvx2(float* __restrict out, const float* __restrict src, uint32_t n, float gl, float gr) {
  MixConstSse2<Ch, Store, Clip>(out, src, n, gl, gr);
}
template void MixConstAvx2<1, false, false>(float* __restrict, const float* __restrict, uint32_t, float,
                                            float);
template void MixConstAvx2<1, false, true>(float* __restrict, const float* __restrict, uint32_t, float,
                                           float);
template void MixConstAvx2<1, true, false>(float* __restrict, const float* __restrict, uint32_t, float,
                                           float);
template void MixConstAvx2<1, true, true>(float* __restrict, const float* __restrict, uint32_t, float, float);
template void MixConstAvx2<2, false, false>(float* __restrict, const float* __restrict, uint32_t, float,
                                            float);
template void MixConstAvx2<2, false, true>(float* __restrict, const float* __restrict, uint32_t, float,
                                           float);
template void MixConstAvx2<2, true, false>(float* __restrict, const float* __restrict, uint32_t, float,
                                           float);
template void MixConstAvx2<2, true, true>(float* __restrict, const float* __restrict, uint32_t, float, float);

}  // namespace engine
#endif
