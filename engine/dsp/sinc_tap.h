// What every resampling kernel computes first for an output frame: its table row, the input frame its
// first tap weighs, and how far it lies towards the next row.
#pragma once

#include <cstdint>

#include "engine/dsp/sinc_resampler.h"

namespace engine {

struct SincTap {
  const float* row;    // coefficients, then their deltas to the next row
  const float* first;  // input frame weighed by the first coefficient
  float t;             // fraction of the way to the next row
};

inline SincTap LocateTap(const SincTable& table, const SincRun& run, uint64_t position) {
  const uint64_t scaled = (position & 0xFFFFFFFFu) * table.phases;
  const uint64_t frame = (position >> 32) - (table.taps / 2 - 1);
  return SincTap{table.rows + (scaled >> 32) * 2 * table.taps, run.in + frame * run.channels,
                 static_cast<float>(static_cast<uint32_t>(scaled)) * (1.0f / 4294967296.0f)};
}

}  // namespace engine
