/*
 * Keeps a ring of mixed tap frames current by copying only what is new, then multiplies a span of
 * it by a window; Window checks nothing, so Update must first have succeeded for that span.
 */
#include "engine/analysis/tap_mirror.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

bool TapMirror::Update(uint32_t handle, const TapReader& reader, TapSpan span) {
  if (handle_ != handle || tap_ != reader.Tap() || span.from < validFrom_ || span.from > to_) {
    // Frames from another source, or a gap before or after the held range, cannot be joined on, so
    // the copy restarts empty at span.from.
    handle_ = handle;
    tap_ = reader.Tap();
    validFrom_ = to_ = span.from;
  }
  if (!reader.CopyMixed({to_, span.to}, mixed_.get())) {
    handle_ = 0;  // overtaken: start afresh next time
    return false;
  }
  if (span.to > to_) to_ = span.to;
  // With to_ at kFrames + 100, frames below 100 are overwritten; the test keeps the unsigned
  // subtraction from wrapping.
  if (to_ > AnalysisTap::kFrames) validFrom_ = std::max(validFrom_, to_ - AnalysisTap::kFrames);
  return true;
}

void TapMirror::Window(TapSpan span, const float* window, float* out) const {
  // Masking works as modulo only while kFrames is a power of two.
  constexpr uint32_t kMask = AnalysisTap::kFrames - 1;
  for (uint64_t k = span.from; k < span.to;) {  // contiguous runs of the copy
    const uint32_t at = static_cast<uint32_t>(k & kMask);
    const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(span.to - k, AnalysisTap::kFrames - at));
    const float* __restrict src = mixed_.get() + at;
    float* __restrict dst = out + (k - span.from);
    const float* __restrict w = window + (k - span.from);
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= run; i += 4)
      _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(src + i), _mm_loadu_ps(w + i)));
#endif
    for (; i < run; ++i) dst[i] = src[i] * w[i];
    k += run;
  }
}

}  // namespace engine
