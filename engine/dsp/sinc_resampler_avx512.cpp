#include "engine/dsp/sinc_resampler.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics fill unused lanes from a deliberately undefined value, which its own
// uninitialised-value warning then reports at every use.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "engine/dsp/sinc_tap.h"

// Compiled for AVX-512 function by function, called only where the processor has it.
#define ENGINE_AVX512 __attribute__((target("avx512f,fma")))

namespace engine {
namespace {

// Where tap k of a group of sixteen is stored: groups of eight in kTapOrder.
constexpr int Stored(int k) { return (k & 8) | static_cast<int>(kTapOrder[k & 7]); }

// Lanes that double coefficients `first` to `first + 7` for eight stereo frames.
ENGINE_AVX512 inline __m512i PairIndex(int first) {
  alignas(64) int idx[16];
  for (int i = 0; i < 16; ++i) idx[i] = Stored(first + i / 2);
  return _mm512_load_si512(idx);
}

// Four outputs' sums (each lane pair a partial left and right) into their four frames, in order.
ENGINE_AVX512 inline __m256 StereoSum4(__m512 a, __m512 b, __m512 c, __m512 d) {
  // Quarters 0+2 and 1+3 of two outputs side by side, then of all four, then the pairs in each quarter.
  const __m512 ab = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, 0x44), _mm512_shuffle_f32x4(a, b, 0xEE));
  const __m512 cd = _mm512_add_ps(_mm512_shuffle_f32x4(c, d, 0x44), _mm512_shuffle_f32x4(c, d, 0xEE));
  __m512 v = _mm512_add_ps(_mm512_shuffle_f32x4(ab, cd, 0x88), _mm512_shuffle_f32x4(ab, cd, 0xDD));
  v = _mm512_add_ps(v, _mm512_permute_ps(v, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m512i pick = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 0, 1, 4, 5, 8, 9, 12, 13);
  return _mm512_castps512_ps256(_mm512_permutexvar_ps(pick, v));
}

// Sixteen taps a step: the interpolated coefficients, each doubled for a stereo frame, as two vectors
// of eight frames. Four outputs at once: each one's chain of multiply-adds is short, the processor has
// independent work while any of them waits, and their sums are finished together.
ENGINE_AVX512 void Stereo(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  const __m512i lo = PairIndex(0), hi = PairIndex(8);
  uint64_t position = run.position, increment = run.increment;
  const uint64_t slope = static_cast<uint64_t>(run.slope);
  uint32_t j = 0;
  for (; j + 4 <= run.frames; j += 4) {
    SincTap tap[4];
    __m512 t[4], a[4], b[4];
    const float* x[4];
    // Unrolled, so that the four outputs' state stays in registers: through the stack, the broadcasts'
    // stores and reloads cost a quarter of the kernel's time.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      tap[i] = LocateTap(table, run, position);
      position += increment;
      increment += slope;
      t[i] = _mm512_set1_ps(tap[i].t);
      a[i] = b[i] = _mm512_setzero_ps();
      x[i] = tap[i].first;
    }
    uint32_t k = 0;
    for (; k + 16 <= taps; k += 16) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c =
            _mm512_fmadd_ps(_mm512_loadu_ps(tap[i].row + taps + k), t[i], _mm512_loadu_ps(tap[i].row + k));
        a[i] = _mm512_fmadd_ps(_mm512_permutexvar_ps(lo, c), _mm512_loadu_ps(x[i] + 2 * k), a[i]);
        b[i] = _mm512_fmadd_ps(_mm512_permutexvar_ps(hi, c), _mm512_loadu_ps(x[i] + 2 * k + 16), b[i]);
      }
    }
    if (k < taps) {  // taps are a multiple of 8
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c = _mm512_zextps256_ps512(_mm256_fmadd_ps(_mm256_loadu_ps(tap[i].row + taps + k),
                                                                _mm512_castps512_ps256(t[i]),
                                                                _mm256_loadu_ps(tap[i].row + k)));
        a[i] = _mm512_fmadd_ps(_mm512_permutexvar_ps(lo, c), _mm512_loadu_ps(x[i] + 2 * k), a[i]);
      }
    }
    _mm256_storeu_ps(out + 2 * size_t{j}, StereoSum4(_mm512_add_ps(a[0], b[0]), _mm512_add_ps(a[1], b[1]),
                                                     _mm512_add_ps(a[2], b[2]), _mm512_add_ps(a[3], b[3])));
  }
  if (j < run.frames) {
    SincRun rest = run;
    rest.position = position;
    rest.increment = increment;
    rest.frames = run.frames - j;
    SincResampleAvx2(table, rest, out + 2 * size_t{j});
  }
}

// Frames 0-15 in the order their coefficients are stored in (kTapOrder is its own inverse).
ENGINE_AVX512 inline __m512i StoredOrder() {
  alignas(64) int idx[16];
  for (int i = 0; i < 16; ++i) idx[i] = Stored(i);
  return _mm512_load_si512(idx);
}

// Four outputs' sums into their four frames, in order.
ENGINE_AVX512 inline __m128 MonoSum4(__m512 a, __m512 b, __m512 c, __m512 d) {
  const __m512 ab = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, 0x44), _mm512_shuffle_f32x4(a, b, 0xEE));
  const __m512 cd = _mm512_add_ps(_mm512_shuffle_f32x4(c, d, 0x44), _mm512_shuffle_f32x4(c, d, 0xEE));
  __m512 v = _mm512_add_ps(_mm512_shuffle_f32x4(ab, cd, 0x88), _mm512_shuffle_f32x4(ab, cd, 0xDD));
  v = _mm512_add_ps(v, _mm512_permute_ps(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm512_add_ps(v, _mm512_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m512i pick = _mm512_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12);
  return _mm512_castps512_ps128(_mm512_permutexvar_ps(pick, v));
}

// Sixteen taps a step, the input frames put in the coefficients' order; four outputs at once, as Stereo.
ENGINE_AVX512 void Mono(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  const __m512i order = StoredOrder();
  uint64_t position = run.position, increment = run.increment;
  const uint64_t slope = static_cast<uint64_t>(run.slope);
  uint32_t j = 0;
  for (; j + 4 <= run.frames; j += 4) {
    SincTap tap[4];
    __m512 t[4], a[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      tap[i] = LocateTap(table, run, position);
      position += increment;
      increment += slope;
      t[i] = _mm512_set1_ps(tap[i].t);
      a[i] = _mm512_setzero_ps();
    }
    uint32_t k = 0;
    for (; k + 16 <= taps; k += 16) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c =
            _mm512_fmadd_ps(_mm512_loadu_ps(tap[i].row + taps + k), t[i], _mm512_loadu_ps(tap[i].row + k));
        a[i] = _mm512_fmadd_ps(c, _mm512_permutexvar_ps(order, _mm512_loadu_ps(tap[i].first + k)), a[i]);
      }
    }
    if (k < taps) {  // eight taps left: half-width loads, which stop at the filter's reach
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c = _mm512_zextps256_ps512(_mm256_fmadd_ps(_mm256_loadu_ps(tap[i].row + taps + k),
                                                                _mm512_castps512_ps256(t[i]),
                                                                _mm256_loadu_ps(tap[i].row + k)));
        const __m512 x = _mm512_zextps256_ps512(_mm256_loadu_ps(tap[i].first + k));
        a[i] = _mm512_fmadd_ps(c, _mm512_permutexvar_ps(order, x), a[i]);
      }
    }
    _mm_storeu_ps(out + j, MonoSum4(a[0], a[1], a[2], a[3]));
  }
  if (j < run.frames) {
    SincRun rest = run;
    rest.position = position;
    rest.increment = increment;
    rest.frames = run.frames - j;
    SincResampleAvx2(table, rest, out + j);
  }
}

}  // namespace

void SincResampleAvx512(const SincTable& table, const SincRun& run, float* out) {
  if (run.channels == 2)
    Stereo(table, run, out);
  else
    Mono(table, run, out);
}

}  // namespace engine
#else
namespace engine {
void SincResampleAvx512(const SincTable& table, const SincRun& run, float* out) {
  SincResampleScalar(table, run, out);
}
}  // namespace engine
#endif
