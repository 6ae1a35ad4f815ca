// What the MPEG decoding library reads: the input's bytes as our frame index cleans them. Tags between
// frames are left out (the library reads the frames on either side as one stream, its reservoir running on
// across them); damage between frames reads as zeros, so that the library resyncs on the frame the index
// found rather than on a false sync in it; the side information of frames decoded only to fill the
// reservoir ahead of a seek's target, and of frames whose reservoir reaches into damage, reads as blank
// (silence that still passes its bytes of the reservoir on). Positions the library sees are in this
// stream without the tags; the index's are the input's.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decode/byte_input.h"
#include "engine/decode/mpeg_frame_index.h"

namespace engine::decode {

class MpegByteFilter {
 public:
  MpegByteFilter(ByteInput* input, MpegFrameIndex* index) : input_(input), index_(index) {}

  // [decode worker] Blocks on I/O. Reads up to `bytes` at the position, walking the index ahead of them
  // first when it has been started, so that a straight decode meets the bytes cleaned as a seek does.
  int64_t Read(void* buffer, size_t bytes);
  // [decode worker] Positions in the library's stream. Seek is false outside [0, Size()].
  bool Seek(int64_t position);
  int64_t Tell() const { return ToFiltered(input_->Tell()); }
  int64_t Size() const { return ToFiltered(input_->Size()); }
  // [any thread] Pure function of the index's tags: where the input's byte `offset` lies in the library's
  // stream (a byte inside a tag: where the tag was).
  int64_t ToFiltered(int64_t offset) const;

  // [decode worker] The frames whose side information is blanked for the current seek.
  std::vector<SideSpan>& SeekMutes() { return seekMutes_; }

  // [any thread] Pure function of the index's lists and the seek's: cleans the `count` bytes read at the
  // input's `at`.
  void Apply(int64_t at, uint8_t* bytes, int64_t count) const;

 private:
  ByteInput* input_;
  MpegFrameIndex* index_;
  std::vector<SideSpan> seekMutes_;
};

}  // namespace engine::decode
