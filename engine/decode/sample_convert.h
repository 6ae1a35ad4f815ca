// Native decoder samples to interleaved float at full scale +-1.0. Kept as plain loops over restrict
// pointers so that the compiler vectorises them; they run once per decoded sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::decode {

enum class SampleType : uint8_t { U8, S16, S24, S32, F32, F64 };

inline size_t SampleBytes(SampleType type) {
  static constexpr size_t kBytes[] = {1, 2, 3, 4, 4, 8};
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
  return static_cast<float>(v) * (1.0f / 32768.0f);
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

template <typename T>
inline void Packed(const void* src, size_t count, float* __restrict out) {
  const T* __restrict in = static_cast<const T*>(src);
  for (size_t i = 0; i < count; ++i) out[i] = ToFloat<T>(in[i]);
}

template <typename T>
inline void Planar(const uint8_t* const* planes, size_t offset, size_t frames, uint32_t channels,
                   float* __restrict out) {
  if (channels == 2) {
    const T* __restrict l = reinterpret_cast<const T*>(planes[0]) + offset;
    const T* __restrict r = reinterpret_cast<const T*>(planes[1]) + offset;
    for (size_t i = 0; i < frames; ++i) {
      out[2 * i] = ToFloat<T>(l[i]);
      out[2 * i + 1] = ToFloat<T>(r[i]);
    }
    return;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    const T* __restrict in = reinterpret_cast<const T*>(planes[c]) + offset;
    for (size_t i = 0; i < frames; ++i) out[i * channels + c] = ToFloat<T>(in[i]);
  }
}

}  // namespace detail

// `count` interleaved samples (frames x channels) of packed little-endian data.
inline void ConvertPacked(SampleType type, const void* src, size_t count, float* out) {
  switch (type) {
    case SampleType::U8: return detail::Packed<uint8_t>(src, count, out);
    case SampleType::S16: return detail::Packed<int16_t>(src, count, out);
    case SampleType::S32: return detail::Packed<int32_t>(src, count, out);
    case SampleType::F32: std::memcpy(out, src, count * sizeof(float)); return;
    case SampleType::F64: return detail::Packed<double>(src, count, out);
    case SampleType::S24: {
      const uint8_t* in = static_cast<const uint8_t*>(src);
      for (size_t i = 0; i < count; ++i, in += 3) {
        const int32_t v = static_cast<int32_t>(uint32_t{in[0]} << 8 | uint32_t{in[1]} << 16 |
                                               uint32_t{in[2]} << 24);
        out[i] = detail::ToFloat<int32_t>(v);
      }
      return;
    }
  }
}

// `frames` frames starting at frame `offset` of one plane per channel.
inline void ConvertPlanar(SampleType type, const uint8_t* const* planes, size_t offset, size_t frames,
                          uint32_t channels, float* out) {
  switch (type) {
    case SampleType::U8: return detail::Planar<uint8_t>(planes, offset, frames, channels, out);
    case SampleType::S16: return detail::Planar<int16_t>(planes, offset, frames, channels, out);
    case SampleType::S32: return detail::Planar<int32_t>(planes, offset, frames, channels, out);
    case SampleType::F32: return detail::Planar<float>(planes, offset, frames, channels, out);
    case SampleType::F64: return detail::Planar<double>(planes, offset, frames, channels, out);
    case SampleType::S24: return;  // no decoder produces planar 24-bit samples
  }
}

}  // namespace engine::decode
