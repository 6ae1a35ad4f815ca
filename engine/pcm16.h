// The engine's one mapping between float samples (full scale +-1.0) and 16-bit PCM, so that a sample
// comes out the same whether it is written to a WAV file, handed to a caller or kept for levels and
// spectra. 16-bit input converted to float and back is unchanged.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace engine {

inline constexpr float kPcm16Scale = 32768.0f;

// [any thread] Pure; cheap enough for the audio thread. Rounds to the nearest step and clips to
// -32768..32767; NaN (a broken source or effect) becomes silence rather than undefined behaviour.
inline int16_t ToPcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float clamped = std::clamp(sample * kPcm16Scale, -32768.0f, 32767.0f);
#if defined(__SSE__)
  // lrintf's own instruction, in line: a call per sample (which errno handling forces) costs more than
  // the conversion. Both round as the current mode says, to nearest with ties to even.
  return static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(clamped)));
#else
  return static_cast<int16_t>(std::lrintf(clamped));
#endif
}

// [any thread] Pure.
inline float FromPcm16(int16_t sample) { return static_cast<float>(sample) * (1.0f / kPcm16Scale); }

}  // namespace engine
