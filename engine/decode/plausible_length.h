// A container's length (a last page's granule, a play duration) may be damaged or made up; the length a
// decoder reports is then what the file can plausibly hold.
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine::decode {

// [any thread] Pure function. `frames` when `bytes` of compressed audio can hold them, else an estimate
// from the size and `bitrate` (bits per second; 0 when unknown gives the most the bytes could hold).
inline int64_t PlausibleFrames(int64_t frames, int64_t bytes, uint32_t rate, uint32_t bitrate) {
  // Below what any codec the engine opens spends on a second of silence (Vorbis: a byte per packet of up
  // to 4096 frames, and the page headers).
  constexpr double kLowestBitrate = 64.0;
  const double bits = static_cast<double>(std::max<int64_t>(bytes, 0)) * 8.0;
  const double most = bits / kLowestBitrate * rate;
  if (frames <= 0 || static_cast<double>(frames) <= most) return frames;
  if (bitrate == 0) return static_cast<int64_t>(most);
  return static_cast<int64_t>(bits / bitrate * rate);
}

}  // namespace engine::decode
