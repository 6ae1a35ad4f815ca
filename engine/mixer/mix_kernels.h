// The mixer's inner loops: one voice's frames times its gains, stored or added into the block, clipped
// to +-1 when the voice is the block's last. [audio thread] Never block, lock or allocate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

// How a voice's frames go into the block: stored (the first voice overwrites what the block held) or
// added, and clipped (the last voice finishes the block) or not.
struct MixMode {
  bool store = false;
  bool clip = false;
};

// The only place a run-time mode becomes a kernel's compile-time one: calls `kernel(store, clip)` with
// std::integral_constant<bool> arguments.
template <typename Kernel>
inline void WithMixMode(MixMode mode, Kernel&& kernel) {
  using Yes = std::true_type;
  using No = std::false_type;
  if (mode.store) {
    mode.clip ? kernel(Yes{}, Yes{}) : kernel(Yes{}, No{});
  } else {
    mode.clip ? kernel(No{}, Yes{}) : kernel(No{}, No{});
  }
}

// NaN (a broken source) becomes silence: min/max would pass it on, or turn it into full scale.
inline float ClipUnit(float v) { return v == v ? std::min(1.0f, std::max(-1.0f, v)) : 0.0f; }
#if defined(__SSE2__)
inline __m128 ClipUnit(__m128 v) {
  v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN lanes to 0
  return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), v));
}
#endif

// One output frame: stored or added, then clipped if asked.
template <bool Store, bool Clip>
inline void Emit(float* o, float l, float r) {
  if constexpr (!Store) {
    l += o[0];
    r += o[1];
  }
  if constexpr (Clip) {
    l = ClipUnit(l);
    r = ClipUnit(r);
  }
  o[0] = l;
  o[1] = r;
}

#if defined(__SSE2__)
// Two output frames at once, as Emit.
template <bool Store, bool Clip>
inline void Emit2(float* o, __m128 v) {
  if constexpr (!Store) v = _mm_add_ps(v, _mm_loadu_ps(o));
  if constexpr (Clip) v = ClipUnit(v);
  _mm_storeu_ps(o, v);
}
#endif

// The same loops eight floats a step, compiled for AVX2 in their own file and used where the processor
// has it (decided once at load time, before any audio thread exists). Their results equal the loops
// below bit for bit: the same multiplies, adds and clips, only wider.
extern const bool kMixAvx2;
void ClipBlockAvx2(float* out, uint32_t n);
template <int Ch, bool Store, bool Clip>
void MixConstAvx2(float* __restrict out, const float* __restrict src, uint32_t n, float gl, float gr);

// [audio thread] Clips a whole block of `n` stereo frames to +-1.
inline void ClipBlockSse2(float* out, uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= 2 * n; i += 4) _mm_storeu_ps(out + i, ClipUnit(_mm_loadu_ps(out + i)));
#endif
  for (; i < 2 * n; ++i) out[i] = ClipUnit(out[i]);
}
inline void ClipBlock(float* out, uint32_t n) { kMixAvx2 ? ClipBlockAvx2(out, n) : ClipBlockSse2(out, n); }

// `n` frames of `Ch`-channel `src` at constant gains into stereo `out`.
template <int Ch, bool Store, bool Clip>
void MixConstSse2(float* __restrict out, const float* __restrict src, uint32_t n, float gl, float gr) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128 g = _mm_setr_ps(gl, gr, gl, gr);
  // Pointer walks, four frames a step: no index arithmetic in the loop.
  const uint32_t quads = n / 4;
  float* o = out;
  const float* x = src;
  float* const end = out + size_t{quads} * 8;
  if constexpr (Ch == 2) {
    for (; o != end; o += 8, x += 8) {
      Emit2<Store, Clip>(o, _mm_mul_ps(_mm_loadu_ps(x), g));
      Emit2<Store, Clip>(o + 4, _mm_mul_ps(_mm_loadu_ps(x + 4), g));
    }
  } else {
    for (; o != end; o += 8, x += 4) {
      const __m128 v = _mm_loadu_ps(x);
      Emit2<Store, Clip>(o, _mm_mul_ps(_mm_unpacklo_ps(v, v), g));
      Emit2<Store, Clip>(o + 4, _mm_mul_ps(_mm_unpackhi_ps(v, v), g));
    }
  }
  i = quads * 4;
#endif
  for (; i < n; ++i) Emit<Store, Clip>(out + 2 * i, src[i * Ch] * gl, src[i * Ch + (Ch - 1)] * gr);
}

template <int Ch, bool Store, bool Clip>
void MixConst(float* __restrict out, const float* __restrict src, uint32_t n, float gl, float gr) {
  kMixAvx2 ? MixConstAvx2<Ch, Store, Clip>(out, src, n, gl, gr)
           : MixConstSse2<Ch, Store, Clip>(out, src, n, gl, gr);
}

// `n` frames starting at frame `at` of the block, following a gain ramp of `ramp` frames (gains gl, gr
// rising by dgl, dgr a frame), then constant at the ramp's end.
inline void MixSpan(MixMode mode, uint32_t ch, float* out, const float* src, uint32_t at, uint32_t n,
                    float gl, float gr, float dgl, float dgr, uint32_t ramp) {
  uint32_t i = 0;
  if (at < ramp) {  // ramping part: always accumulate (the block was zeroed for it)
    const uint32_t r = std::min(n, ramp - at);
    for (; i < r; ++i) {
      const float f = static_cast<float>(at + i);
      const float* s = src + size_t{i} * ch;
      out[2 * i] += s[0] * (gl + dgl * f);
      out[2 * i + 1] += s[ch - 1] * (gr + dgr * f);
    }
  }
  if (i == n) return;
  const float el = gl + dgl * static_cast<float>(ramp), er = gr + dgr * static_cast<float>(ramp);
  const float cl = ramp ? el : gl, cr = ramp ? er : gr;
  WithMixMode(mode, [&](auto store, auto clip) {
    if (ch == 1)
      MixConst<1, store, clip>(out + 2 * i, src + i, n - i, cl, cr);
    else
      MixConst<2, store, clip>(out + 2 * i, src + 2 * size_t{i}, n - i, cl, cr);
  });
}

}  // namespace engine
