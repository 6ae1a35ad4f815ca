// What the MPEG decoding library reads: the input's bytes as our frame index cleans them. Damage between
// frames reads as zeros, so that the library resyncs on the frame the index found rather than on a false
// sync in it; an APEv2 tag between frames reads as an ID3v2 tag of its length, which the library steps
// over by its size; the side information of frames decoded only to fill the reservoir ahead of a seek's
// target, and of frames whose reservoir reaches into damage, reads as blank (silence that still passes
// its bytes of the reservoir on).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decode/byte_input.h"
#include "engine/decode/mpeg_frame_index.h"

namespace engine::decode {

class MpegByteFilter {
 public:
  MpegByteFilter(ByteInput* input, MpegFrameIndex* index) : input_(input), index_(index) {}

  // [decode worker] Blocks on I/O. Reads `bytes` at the input's position, walking the index ahead of them
  // first when it has been started, so that a straight decode meets the bytes cleaned as a seek does.
  int64_t Read(void* buffer, size_t bytes);

  // [decode worker] The frames whose side information is blanked for the current seek.
  std::vector<SideSpan>& SeekMutes() { return seekMutes_; }

  // [any thread] Pure function of the index's lists and the seek's: cleans the `count` bytes read at `at`.
  void Apply(int64_t at, uint8_t* bytes, int64_t count) const;

 private:
  ByteInput* input_;
  MpegFrameIndex* index_;
  std::vector<SideSpan> seekMutes_;
};

}  // namespace engine::decode
