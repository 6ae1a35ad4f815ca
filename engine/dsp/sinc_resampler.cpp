/*
 * Chooses which kernel turns a run of output positions into samples, and holds the portable
 * kernel. SincResample takes the widest one the processor runs, by flags fixed at load time;
 * SincResampleWith runs the one it is given without consulting SincKernelAvailable, so callers ask
 * that first.
 */
#include "engine/dsp/sinc_resampler.h"

#include "engine/base/cpu_features.h"
#include "engine/dsp/sinc_tap.h"

namespace engine {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Decided once at load time, before any audio thread exists.
const bool kHasAvx2 = base::Cpu().avx2 && base::Cpu().fma;
// AVX2 and FMA are required too: the AVX-512 kernel hands the one to three frames left after its
// groups of four to SincResampleAvx2.
const bool kHasAvx512 = kHasAvx2 && base::Cpu().avx512f;
#else
const bool kHasAvx2 = false;
const bool kHasAvx512 = false;
#endif

}  // namespace

bool SincKernelAvailable(SincKernel kernel) {
  switch (kernel) {
    case SincKernel::kScalar:
      return true;
    case SincKernel::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case SincKernel::kAvx2:
      return kHasAvx2;
    case SincKernel::kAvx512:
      return kHasAvx512;
  }
  // Reached only by a value cast from outside the enum.
  return false;
}

void SincResampleWith(SincKernel kernel, const SincTable& table, const SincRun& run, float* out) {
  switch (kernel) {
    case SincKernel::kScalar:
      return SincResampleScalar(table, run, out);
    case SincKernel::kSse2:
      return SincResampleSse2(table, run, out);
    case SincKernel::kAvx2:
      return SincResampleAvx2(table, run, out);
    case SincKernel::kAvx512:
      return SincResampleAvx512(table, run, out);
  }
}

void SincResample(const SincTable& table, const SincRun& run, float* out) {
  if (kHasAvx512) return SincResampleAvx512(table, run, out);
  if (kHasAvx2) return SincResampleAvx2(table, run, out);
#if defined(__SSE2__)
  SincResampleSse2(table, run, out);
#else
  SincResampleScalar(table, run, out);
#endif
}

void SincResampleScalar(const SincTable& table, const SincRun& run, float* out) {
  const uint32_t taps = table.taps;
  uint64_t position = run.position, increment = run.increment;
  // Position moves before the increment does: with step i and slope s, outputs lie at p, p+i,
  // p+2i+s. A negative slope works because unsigned addition wraps.
  for (uint32_t j = 0; j < run.frames;
       ++j, position += increment, increment += static_cast<uint64_t>(run.slope)) {
    const SincTap tap = LocateTap(table, run, position);
    const float* delta = tap.row + taps;
    float l = 0.0f, r = 0.0f;
    for (uint32_t at = 0; at < taps; ++at) {
      // From storage slot to input frame: slot 10 is 8 | kTapOrder[2] = 12, so its coefficient
      // weighs the thirteenth frame from tap.first.
      const uint32_t k = (at & ~7u) | kTapOrder[at & 7];
      const float c = tap.row[at] + delta[at] * tap.t;
      if (run.channels == 2) {
        l += c * tap.first[2 * k];
        r += c * tap.first[2 * k + 1];
      } else {
        l += c * tap.first[k];
      }
    }
    if (run.channels == 2) {
      out[2 * j] = l;
      out[2 * j + 1] = r;
    } else {
      out[j] = l;
    }
  }
}

}  // namespace engine
