// Native decoder samples to interleaved float at full scale +-1.0, and float or libFLAC's integers to 16-bit.
// They run once per decoded sample, so the common layouts (16-bit and float, packed or as two planes) have
// SSE2 loops, and libFLAC's stereo planes and float to 16-bit AVX2 ones where the processor has it; the rest
// are plain loops.
// Big-endian layouts (AIFF) are read byte by byte, so the source needs no alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/pcm16.h"

namespace engine::decode {

// Little-endian unless named Be; 8-bit WAV is unsigned, 8-bit AIFF signed.
enum class SampleType : uint8_t { U8, S16, S24, S32, F32, F64, S8, S16Be, S24Be, S32Be, F32Be, F64Be };

inline size_t SampleBytes(SampleType type) {
  static constexpr size_t kBytes[] = {1, 2, 3, 4, 4, 8, 1, 2, 3, 4, 4, 8};
  return kBytes[static_cast<size_t>(type)];
}

namespace detail {

template <typename T>
inline float ToFloat(T v);
template <>
inline float ToFloat(uint8_t v) {
  return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f);
}
template <>
inline float ToFloat(int16_t v) {
  return FromPcm16(v);
}
template <>
inline float ToFloat(int32_t v) {
  return static_cast<float>(v) * (1.0f / 2147483648.0f);
}
template <>
inline float ToFloat(float v) {
  return v;
}
template <>
inline float ToFloat(double v) {
  return static_cast<float>(v);
}

// A memory image and the chunks inside it may start at any address, so packed samples are loaded
// through memcpy (one plain load where the target allows it) rather than through a typed pointer.
template <typename T>
inline T Load(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <typename T>
inline void Packed(const void* src, size_t count, float* __restrict out) {
  const auto* in = static_cast<const uint8_t*>(src);
  size_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, int16_t>) {
    const __m128 scale = _mm_set1_ps(1.0f / kPcm16Scale);
    for (; i + 8 <= count; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * sizeof(T)));
      const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
      const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
      _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
      _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
  }
#endif
  for (; i < count; ++i) out[i] = ToFloat<T>(Load<T>(in + i * sizeof(T)));
}

#if defined(__x86_64__)
// The first frames of the two stereo loops below, done in wider steps where the processor has AVX2
// (sample_convert_avx2.cpp): the frames done, a multiple of the step, 0 without it.
size_t ScaledStereoWide(const int32_t* l, const int32_t* r, size_t frames, float scale, float* out);
size_t Int16StereoToPcm16Wide(const int32_t* l, const int32_t* r, size_t frames, int16_t* out);
// The same for two float planes interleaved, and for the float to 16-bit loops at the end of this file.
size_t FloatStereoInterleaveWide(const float* l, const float* r, size_t frames, float* out);
size_t FloatToPcm16Wide(const float* in, size_t count, int16_t* out);
size_t FloatStereoToPcm16Wide(const float* l, const float* r, size_t frames, int16_t* out);
#else
inline size_t ScaledStereoWide(const int32_t*, const int32_t*, size_t, float, float*) { return 0; }
inline size_t Int16StereoToPcm16Wide(const int32_t*, const int32_t*, size_t, int16_t*) { return 0; }
inline size_t FloatStereoInterleaveWide(const float*, const float*, size_t, float*) { return 0; }
inline size_t FloatToPcm16Wide(const float*, size_t, int16_t*) { return 0; }
inline size_t FloatStereoToPcm16Wide(const float*, const float*, size_t, int16_t*) { return 0; }
#endif

// Two planes of integers times `scale`, interleaved: the same rounding as converting each sample and
// multiplying it on its own, eight or four frames at a time.
inline void ScaledStereo(const int32_t* __restrict l, const int32_t* __restrict r, size_t frames, float scale,
                         float* __restrict out) {
  size_t i = ScaledStereoWide(l, r, frames, scale, out);
#if defined(__SSE2__)
  const __m128 factor = _mm_set1_ps(scale);
  for (; i + 4 <= frames; i += 4) {
    const __m128 a =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i))), factor);
    const __m128 b =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i))), factor);
    _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
    _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
  }
#endif
  for (; i < frames; ++i) {
    out[2 * i] = static_cast<float>(l[i]) * scale;
    out[2 * i + 1] = static_cast<float>(r[i]) * scale;
  }
}

template <typename T>
inline void PlanarStereo(const T* __restrict l, const T* __restrict r, size_t frames, float* __restrict out) {
  size_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, float>) {
    i = FloatStereoInterleaveWide(l, r, frames, out);
    for (; i + 4 <= frames; i += 4) {
      const __m128 a = _mm_loadu_ps(l + i);
      const __m128 b = _mm_loadu_ps(r + i);
      _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
      _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
  } else if constexpr (std::is_same_v<T, int16_t>) {
    const __m128 scale = _mm_set1_ps(1.0f / kPcm16Scale);
    for (; i + 8 <= frames; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
      const __m128i lo = _mm_unpacklo_epi16(a, b);  // l0 r0 l1 r1 l2 r2 l3 r3
      const __m128i hi = _mm_unpackhi_epi16(a, b);
      const __m128i w[4] = {
          _mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16), _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16),
          _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16), _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16)};
      for (int k = 0; k < 4; ++k)
        _mm_storeu_ps(out + 2 * i + 4 * k, _mm_mul_ps(_mm_cvtepi32_ps(w[k]), scale));
    }
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ScaledStereo(l, r, frames, 1.0f / 2147483648.0f, out);
  }
#endif
  for (; i < frames; ++i) {
    out[2 * i] = ToFloat<T>(l[i]);
    out[2 * i + 1] = ToFloat<T>(r[i]);
  }
}

template <typename T>
inline void Planar(const uint8_t* const* planes, size_t offset, size_t frames, uint32_t channels,
                   float* __restrict out) {
  if (channels == 1) return Packed<T>(planes[0] + offset * sizeof(T), frames, out);
  if (channels == 2) {
    return PlanarStereo<T>(reinterpret_cast<const T*>(planes[0]) + offset,
                           reinterpret_cast<const T*>(planes[1]) + offset, frames, out);
  }
  for (uint32_t c = 0; c < channels; ++c) {
    const T* __restrict in = reinterpret_cast<const T*>(planes[c]) + offset;
    for (size_t i = 0; i < frames; ++i) out[i * channels + c] = ToFloat<T>(in[i]);
  }
}

// `Bytes` big-endian bytes at `in` as an unsigned value.
template <size_t Bytes>
inline uint64_t LoadBigEndian(const uint8_t* in) {
  uint64_t v = 0;
  for (size_t b = 0; b < Bytes; ++b) v = v << 8 | in[b];
  return v;
}

template <size_t Bytes, typename Decode>
inline void PackedBigEndian(const void* src, size_t count, float* __restrict out, Decode decode) {
  const auto* in = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < count; ++i, in += Bytes) out[i] = decode(LoadBigEndian<Bytes>(in));
}

}  // namespace detail

// `count` interleaved samples (frames x channels) of packed data.
inline void ConvertPacked(SampleType type, const void* src, size_t count, float* out) {
  switch (type) {
    case SampleType::U8:
      return detail::Packed<uint8_t>(src, count, out);
    case SampleType::S16:
      return detail::Packed<int16_t>(src, count, out);
    case SampleType::S32:
      return detail::Packed<int32_t>(src, count, out);
    case SampleType::F32:
      std::memcpy(out, src, count * sizeof(float));
      return;
    case SampleType::F64:
      return detail::Packed<double>(src, count, out);
    case SampleType::S24: {
      const uint8_t* in = static_cast<const uint8_t*>(src);
      for (size_t i = 0; i < count; ++i, in += 3) {
        const int32_t v =
            static_cast<int32_t>(uint32_t{in[0]} << 8 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 24);
        out[i] = detail::ToFloat<int32_t>(v);
      }
      return;
    }
    case SampleType::S8: {
      const auto* in = static_cast<const uint8_t*>(src);
      for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<int8_t>(in[i])) * (1.0f / 128.0f);
      return;
    }
    case SampleType::S16Be:
      return detail::PackedBigEndian<2>(src, count, out,
                                        [](uint64_t v) { return FromPcm16(static_cast<int16_t>(v)); });
    case SampleType::S24Be:
      return detail::PackedBigEndian<3>(src, count, out, [](uint64_t v) {
        return detail::ToFloat<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(v) << 8));
      });
    case SampleType::S32Be:
      return detail::PackedBigEndian<4>(src, count, out, [](uint64_t v) {
        return detail::ToFloat<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(v)));
      });
    case SampleType::F32Be:
      return detail::PackedBigEndian<4>(src, count, out, [](uint64_t v) {
        float f;
        const auto bits = static_cast<uint32_t>(v);
        std::memcpy(&f, &bits, sizeof f);
        return f;
      });
    case SampleType::F64Be:
      return detail::PackedBigEndian<8>(src, count, out, [](uint64_t v) {
        double d;
        std::memcpy(&d, &v, sizeof d);
        return static_cast<float>(d);
      });
  }
}

// `frames` frames starting at frame `offset` of one plane per channel.
inline void ConvertPlanar(SampleType type, const uint8_t* const* planes, size_t offset, size_t frames,
                          uint32_t channels, float* out) {
  switch (type) {
    case SampleType::U8:
      return detail::Planar<uint8_t>(planes, offset, frames, channels, out);
    case SampleType::S16:
      return detail::Planar<int16_t>(planes, offset, frames, channels, out);
    case SampleType::S32:
      return detail::Planar<int32_t>(planes, offset, frames, channels, out);
    case SampleType::F32:
      return detail::Planar<float>(planes, offset, frames, channels, out);
    case SampleType::F64:
      return detail::Planar<double>(planes, offset, frames, channels, out);
    case SampleType::S24:
    case SampleType::S8:
    case SampleType::S16Be:
    case SampleType::S24Be:
    case SampleType::S32Be:
    case SampleType::F32Be:
    case SampleType::F64Be:
      return;  // no decoder produces these as planes
  }
}

// `frames` frames starting at frame `offset` of one plane of integers per channel, each sample times
// `scale` (libFLAC's output, whose full scale depends on the stream's bits per sample).
inline void ConvertScaledPlanar(const int32_t* const* planes, size_t offset, size_t frames, uint32_t channels,
                                float scale, float* out) {
  if (channels == 2) return detail::ScaledStereo(planes[0] + offset, planes[1] + offset, frames, scale, out);
  for (uint32_t c = 0; c < channels; ++c) {
    const int32_t* __restrict in = planes[c] + offset;
    for (size_t i = 0; i < frames; ++i) out[i * channels + c] = static_cast<float>(in[i]) * scale;
  }
}

namespace detail {

// A `bits`-bit integer sample (bits <= 24) as the float path makes it a 16-bit one: the float of the
// sample at full scale is exact, and so is its product with 32768, so rounding it to the nearest step
// (ties to even, as the float conversion rounds) is a shift with the same rule.
inline int16_t IntToPcm16(int32_t v, uint32_t bits) {
  if (bits <= 16) return static_cast<int16_t>(v * (int32_t{1} << (16 - bits)));
  const uint32_t shift = bits - 16;
  const int32_t half = int32_t{1} << (shift - 1);
  const int32_t rest = v & ((int32_t{1} << shift) - 1);
  int32_t q = v >> shift;  // rounds down
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return static_cast<int16_t>(q > 32767 ? 32767 : q);
}

}  // namespace detail

// `frames` frames starting at frame `offset` of one plane of `bits`-bit integers per channel (4 <= bits <=
// 24), as interleaved 16-bit samples: exactly ToPcm16 of what ConvertScaledPlanar makes of them.
inline void ConvertIntPlanarToPcm16(const int32_t* const* planes, size_t offset, size_t frames,
                                    uint32_t channels, uint32_t bits, int16_t* __restrict out) {
  size_t i = 0;
  if (bits == 16 && channels == 2)
    i = detail::Int16StereoToPcm16Wide(planes[0] + offset, planes[1] + offset, frames, out);
#if defined(__SSE2__)
  if (channels <= 2) {
    // IntToPcm16 four samples at a time: a shift up, or the rounding shift down, whose ties go to the even
    // step by adding the lowest bit that stays (the one a tie would round away from) before shifting.
    const __m128i up = _mm_cvtsi32_si128(bits < 16 ? static_cast<int>(16 - bits) : 0);
    const __m128i down = _mm_cvtsi32_si128(bits > 16 ? static_cast<int>(bits - 16) : 0);
    const __m128i belowHalf = _mm_set1_epi32(bits > 16 ? (int32_t{1} << (bits - 17)) - 1 : 0);
    const __m128i one = _mm_set1_epi32(1);
    const auto words = [&](const int32_t* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      if (bits <= 16) return _mm_sll_epi32(v, up);
      const __m128i odd = _mm_and_si128(_mm_sra_epi32(v, down), one);
      return _mm_sra_epi32(_mm_add_epi32(_mm_add_epi32(v, belowHalf), odd), down);
    };
    const int32_t* __restrict l = planes[0] + offset;
    if (channels == 1) {
      for (; i + 8 <= frames; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(words(l + i), words(l + i + 4)));
    } else {
      const int32_t* __restrict r = planes[1] + offset;
      for (; i + 8 <= frames; i += 8) {
        // Saturation clips the one step past the top that rounding can reach, as IntToPcm16 does.
        const __m128i a = _mm_packs_epi32(words(l + i), words(l + i + 4));
        const __m128i b = _mm_packs_epi32(words(r + i), words(r + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(a, b));
      }
    }
  }
#endif
  for (uint32_t c = 0; c < channels; ++c) {
    const int32_t* __restrict in = planes[c] + offset;
    for (size_t f = i; f < frames; ++f) out[f * channels + c] = detail::IntToPcm16(in[f], bits);
  }
}

#if defined(__SSE2__)
namespace detail {

// Four float samples as ToPcm16 makes them, still 32 bits wide: NaN to 0, scaled, clipped, rounded as the
// current mode says (to nearest, ties to even).
inline __m128i FloatToPcm16Words(__m128 v) {
  v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
  v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(v, _mm_set1_ps(kPcm16Scale)), _mm_set1_ps(-32768.0f)),
                 _mm_set1_ps(32767.0f));
  return _mm_cvtps_epi32(v);
}

}  // namespace detail
#endif

// `count` float samples as 16-bit ones: ToPcm16 of each (NaN to 0, clipped, rounded to nearest with ties
// to even), sixteen, eight or one at a time.
inline void ConvertFloatToPcm16(const float* __restrict in, size_t count, int16_t* __restrict out) {
  size_t i = detail::FloatToPcm16Wide(in, count, out);
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packs_epi32(detail::FloatToPcm16Words(_mm_loadu_ps(in + i)),
                                     detail::FloatToPcm16Words(_mm_loadu_ps(in + i + 4))));
  }
#endif
  for (; i < count; ++i) out[i] = ToPcm16(in[i]);
}

// `frames` frames of one float plane per channel as interleaved 16-bit samples, in one pass: exactly what
// ConvertFloatToPcm16 makes of them interleaved by ConvertPlanar.
inline void ConvertFloatPlanarToPcm16(const float* const* planes, size_t frames, uint32_t channels,
                                      int16_t* __restrict out) {
  if (channels == 1) return ConvertFloatToPcm16(planes[0], frames, out);
  size_t i = channels == 2 ? detail::FloatStereoToPcm16Wide(planes[0], planes[1], frames, out) : 0;
#if defined(__SSE2__)
  if (channels == 2) {
    const float* __restrict l = planes[0];
    const float* __restrict r = planes[1];
    for (; i + 4 <= frames; i += 4) {
      const __m128 a = _mm_loadu_ps(l + i);
      const __m128 b = _mm_loadu_ps(r + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                       _mm_packs_epi32(detail::FloatToPcm16Words(_mm_unpacklo_ps(a, b)),
                                       detail::FloatToPcm16Words(_mm_unpackhi_ps(a, b))));
    }
  }
#endif
  for (uint32_t c = 0; c < channels; ++c) {
    const float* __restrict in = planes[c];
    for (size_t f = i; f < frames; ++f) out[f * channels + c] = ToPcm16(in[f]);
  }
}

}  // namespace engine::decode
