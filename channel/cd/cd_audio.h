// What the CD operations share: the disc test that precedes every query, and the byte rate of CD audio.
#pragma once

#include <cstdint>

#include "cd_library.h"
#include "host_framework.h"

namespace zop {

// 44100 samples per second, two channels, two bytes each.
constexpr float kCdBytesPerSecond = 176400.0f;

// The library's answer when it cannot give a track's length.
constexpr uint32_t kUnknownTrackLength = 0xFFFFFFFF;

// Seconds of CD audio in `bytes`. The count is converted exactly (a float would round counts beyond 2^24),
// and only the quotient is rounded.
inline float CdSeconds(uint32_t bytes) {
  return static_cast<float>(static_cast<double>(bytes) / static_cast<double>(kCdBytesPerSecond));
}

// The library's track index for a track number counted from 1; track 0 wraps round to 0xFFFFFFFF.
inline uint32_t CdTrackIndex(uint32_t track) { return track - 1u; }

// Asks whether the disc in `drive` is ready; when it is not, says so on `errorLog` with the error code.
bool CdReadyOrReported(uint32_t drive, const ShowDebugMessage& errorLog);

}  // namespace zop
