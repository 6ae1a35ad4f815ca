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
// independent work while any of them waits, and their sums are finished together. kTaps is the table's
// length where it is one of the common short ones (0 otherwise): known when compiling, the tap loop
// unrolls into straight loads and multiply-adds, which is most of what a stream resampled at a small
// step pays per frame beyond the multiply-adds themselves.
template <uint32_t kTaps>
ENGINE_AVX512 void Stereo(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = kTaps ? kTaps : table.taps;
  const __m512i lo = PairIndex(0), hi = PairIndex(8);
  // The run's and table's fields in locals: through the references, the compiler reloads them for every
  // output, as a store to `out` might have changed them.
  const float* const rows = table.rows;
  const uint64_t phases = table.phases, rowFloats = 2 * size_t{taps};
  const float* const in = run.in;
  const uint64_t back = taps / 2 - 1;  // frames the first tap lies before a position's own
  const uint32_t frames = run.frames;
  uint64_t position = run.position, increment = run.increment;
  const uint64_t slope = static_cast<uint64_t>(run.slope);
  // The previous four outputs' sums, finished only after the next four's multiply-adds are issued: the
  // chain of shuffles that reduces them then runs beside that work rather than ahead of it.
  __m512 s0 = _mm512_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  uint32_t j = 0;
  for (; j + 4 <= frames; j += 4) {
    const float* row[4];
    const float* x[4];
    __m512 t[4], a[4], b[4];
    // Unrolled, so that the four outputs' state stays in registers: through the stack, the broadcasts'
    // stores and reloads cost a quarter of the kernel's time.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      // LocateTap, with the fields above.
      const uint64_t scaled = (position & 0xFFFFFFFFu) * phases;
      row[i] = rows + (scaled >> 32) * rowFloats;
      x[i] = in + 2 * ((position >> 32) - back);
      t[i] = _mm512_set1_ps(static_cast<float>(static_cast<uint32_t>(scaled)) * (1.0f / 4294967296.0f));
      position += increment;
      increment += slope;
      a[i] = b[i] = _mm512_setzero_ps();
    }
    uint32_t k = 0;
#pragma GCC unroll 8
    for (; k + 16 <= taps; k += 16) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c =
            _mm512_fmadd_ps(_mm512_loadu_ps(row[i] + taps + k), t[i], _mm512_loadu_ps(row[i] + k));
        a[i] = _mm512_fmadd_ps(_mm512_permutexvar_ps(lo, c), _mm512_loadu_ps(x[i] + 2 * k), a[i]);
        b[i] = _mm512_fmadd_ps(_mm512_permutexvar_ps(hi, c), _mm512_loadu_ps(x[i] + 2 * k + 16), b[i]);
      }
    }
    if (k < taps) {  // taps are a multiple of 8
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c = _mm512_zextps256_ps512(_mm256_fmadd_ps(
            _mm256_loadu_ps(row[i] + taps + k), _mm512_castps512_ps256(t[i]), _mm256_loadu_ps(row[i] + k)));
        a[i] = _mm512_fmadd_ps(_mm512_permutexvar_ps(lo, c), _mm512_loadu_ps(x[i] + 2 * k), a[i]);
      }
    }
    if (j > 0) _mm256_storeu_ps(out + 2 * size_t{j - 4}, StereoSum4(s0, s1, s2, s3));
    s0 = _mm512_add_ps(a[0], b[0]);
    s1 = _mm512_add_ps(a[1], b[1]);
    s2 = _mm512_add_ps(a[2], b[2]);
    s3 = _mm512_add_ps(a[3], b[3]);
  }
  if (j > 0) _mm256_storeu_ps(out + 2 * size_t{j - 4}, StereoSum4(s0, s1, s2, s3));
  if (j < frames) {
    SincRun rest = run;
    rest.position = position;
    rest.increment = increment;
    rest.frames = frames - j;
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

// Sixteen taps a step, the input frames put in the coefficients' order; four outputs at once and the
// common lengths known when compiling, as Stereo.
template <uint32_t kTaps>
ENGINE_AVX512 void Mono(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = kTaps ? kTaps : table.taps;
  const __m512i order = StoredOrder();
  const float* const rows = table.rows;
  const uint64_t phases = table.phases, rowFloats = 2 * size_t{taps};
  const float* const in = run.in;
  const uint64_t back = taps / 2 - 1;
  const uint32_t frames = run.frames;
  uint64_t position = run.position, increment = run.increment;
  const uint64_t slope = static_cast<uint64_t>(run.slope);
  __m512 s0 = _mm512_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;  // as in Stereo
  uint32_t j = 0;
  for (; j + 4 <= frames; j += 4) {
    const float* row[4];
    const float* x[4];
    __m512 t[4], a[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const uint64_t scaled = (position & 0xFFFFFFFFu) * phases;
      row[i] = rows + (scaled >> 32) * rowFloats;
      x[i] = in + ((position >> 32) - back);
      t[i] = _mm512_set1_ps(static_cast<float>(static_cast<uint32_t>(scaled)) * (1.0f / 4294967296.0f));
      position += increment;
      increment += slope;
      a[i] = _mm512_setzero_ps();
    }
    uint32_t k = 0;
#pragma GCC unroll 8
    for (; k + 16 <= taps; k += 16) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c =
            _mm512_fmadd_ps(_mm512_loadu_ps(row[i] + taps + k), t[i], _mm512_loadu_ps(row[i] + k));
        a[i] = _mm512_fmadd_ps(c, _mm512_permutexvar_ps(order, _mm512_loadu_ps(x[i] + k)), a[i]);
      }
    }
    if (k < taps) {  // eight taps left: half-width loads, which stop at the filter's reach
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m512 c = _mm512_zextps256_ps512(_mm256_fmadd_ps(
            _mm256_loadu_ps(row[i] + taps + k), _mm512_castps512_ps256(t[i]), _mm256_loadu_ps(row[i] + k)));
        const __m512 xs = _mm512_zextps256_ps512(_mm256_loadu_ps(x[i] + k));
        a[i] = _mm512_fmadd_ps(c, _mm512_permutexvar_ps(order, xs), a[i]);
      }
    }
    if (j > 0) _mm_storeu_ps(out + j - 4, MonoSum4(s0, s1, s2, s3));
    s0 = a[0];
    s1 = a[1];
    s2 = a[2];
    s3 = a[3];
  }
  if (j > 0) _mm_storeu_ps(out + j - 4, MonoSum4(s0, s1, s2, s3));
  if (j < frames) {
    SincRun rest = run;
    rest.position = position;
    rest.increment = increment;
    rest.frames = frames - j;
    SincResampleAvx2(table, rest, out + j);
  }
}

}  // namespace

// The lengths of the base filter and of the downsampling ones up to a step of 2 get kernels of their own.
void SincResampleAvx512(const SincTable& table, const SincRun& run, float* out) {
  const bool stereo = run.channels == 2;
  switch (table.taps) {
    case 40:
      return stereo ? Stereo<40>(table, run, out) : Mono<40>(table, run, out);
    case 48:
      return stereo ? Stereo<48>(table, run, out) : Mono<48>(table, run, out);
    case 56:
      return stereo ? Stereo<56>(table, run, out) : Mono<56>(table, run, out);
    case 64:
      return stereo ? Stereo<64>(table, run, out) : Mono<64>(table, run, out);
    default:
      return stereo ? Stereo<0>(table, run, out) : Mono<0>(table, run, out);
  }
}

}  // namespace engine
#else
namespace engine {
void SincResampleAvx512(const SincTable& table, const SincRun& run, float* out) {
  SincResampleScalar(table, run, out);
}
}  // namespace engine
#endif
