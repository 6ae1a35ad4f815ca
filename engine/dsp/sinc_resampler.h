// The resampling kernel: each output frame is the dot product of a table row, interpolated to the
// frame's exact position, with the input frames around that position.
#pragma once

#include <cstdint>

#include "engine/dsp/sinc_filter_bank.h"

namespace engine {

// Positions are 32.32 fixed point, in frames of `in`.
struct SincRun {
  const float* in;     // interleaved frames; must hold floor(p) - (taps/2 - 1) to floor(p) + taps/2 for
                       // every position p of the run
  uint32_t channels;   // 1 or 2
  uint64_t position;   // of the first output frame
  uint64_t increment;  // from the first output frame to the second
  uint32_t frames;     // output frames
  // Added to the increment after every output frame (32.32 as well): a slide of the playback rate moves
  // the step a little every frame, so that a glide has no steps at the rate of the mixing blocks.
  int64_t slope = 0;
};

enum class SincKernel : uint8_t { kScalar, kSse2, kAvx2, kAvx512 };

// [any thread] Whether this machine runs the kernel.
bool SincKernelAvailable(SincKernel kernel);

// [any thread] Never blocks or allocates. Writes run.frames interleaved frames of run.channels to
// `out`, with the fastest kernel this machine runs.
void SincResample(const SincTable& table, const SincRun& run, float* out);
// The same with a given kernel, which must be available; the portable one is the reference.
void SincResampleWith(SincKernel kernel, const SincTable& table, const SincRun& run, float* out);

// One kernel a file; SincResampleWith picks among them.
void SincResampleScalar(const SincTable& table, const SincRun& run, float* out);
void SincResampleSse2(const SincTable& table, const SincRun& run, float* out);
void SincResampleAvx2(const SincTable& table, const SincRun& run, float* out);
void SincResampleAvx512(const SincTable& table, const SincRun& run, float* out);

}  // namespace engine
