// The audio bytes of a disc, addressed from its first sector: what a track stream reads. Images and real
// drives each provide one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::cd {

class DiscAudio {
 public:
  virtual ~DiscAudio() = default;
  // [decode worker] Blocks on I/O. Copies `bytes` of 16-bit little-endian stereo from disc byte `offset`
  // (sector x 2352 + byte within it) into `out`, which is aligned for 16-bit samples; false when the medium
  // cannot be read there.
  virtual bool Read(uint64_t offset, size_t bytes, uint8_t* out) = 0;
};

}  // namespace engine::cd
