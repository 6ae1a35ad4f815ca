// Our own index of an MPEG audio stream's frames, walked header by header as far as it is needed: where
// each frame starts (as the decoding library counts them), which bytes between frames are damage, which
// are tags (as songs put one after the other carry them), and which frames after damage decode as silence.
// It reads bytes only; the library's glue and the seek planner build on it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decode/byte_input.h"
#include "engine/decode/mpeg_frame.h"

namespace engine::decode {

// Bytes [from, to) of the input.
struct ByteSpan {
  int64_t from = 0;
  int64_t to = 0;
};

class MpegFrameIndex {
 public:
  // [decode worker] Blocks on I/O: a few header reads. Starts the index at the stream's first audio frame,
  // at `first` in `input` (which must outlive the index). False when no usable header is there.
  bool Start(ByteInput* input, int64_t first);

  // [decode worker] Blocks on I/O. Walks on until frame `frame` is indexed: each frame's header must
  // follow the one before at its length, of the same stream, and the frame must end within the audio.
  // Bytes that break the chain are a tag stepped over or damage, after which the walk goes on at the next
  // header that another header of the stream follows at its frame's length, however far. False when the
  // walk ends before `frame`. The input's position is left where it was.
  bool Through(int64_t frame);
  // [decode worker] As Through, until every frame that starts before byte `offset` is indexed.
  void ThroughByte(int64_t offset);

  bool Started() const { return !offsets_.empty(); }
  int64_t Count() const { return static_cast<int64_t>(offsets_.size()); }
  // offsets()[k] is where frame k starts.
  const std::vector<int64_t>& Offsets() const { return offsets_; }
  // The first frame's header: every later frame is of its stream.
  const MpegFrame& First() const { return first_; }
  // [any thread] Pure function. The frame of this stream whose header is at `header`.
  MpegFrame Parse(const uint8_t* header) const { return ParseMpegFrame(header, freeBytes_); }
  // Whether frame `frame` lost the reservoir it needs to damage before it: it is decoded as silence.
  bool Silenced(int64_t frame) const;

  // Damage between frames, to be read as zeros: no false sync in it can then lead a decoder astray.
  const std::vector<ByteSpan>& Gaps() const { return gaps_; }
  // Tags between frames (ID3v2, ID3v1, APEv2), sorted: no audio, and no break in the reservoir either.
  const std::vector<ByteSpan>& Tags() const { return tags_; }
  // The side information of the frames that decode as silence.
  const std::vector<SideSpan>& SilencedSides() const { return silencedSides_; }

 private:
  MpegFrame HeadAt(int64_t at);
  int64_t StepOverTags(int64_t at, MpegFrame* next);
  int64_t TagBytesAt(int64_t at);
  int64_t Resync(int64_t at);
  bool ApeTagBetween(int64_t from, int64_t to);

  ByteInput* input_ = nullptr;
  std::vector<int64_t> offsets_;
  MpegFrame first_;
  uint32_t freeBytes_ = 0;  // a free-format stream's frame length without its padding slot
  MpegFrame last_;          // the last frame indexed
  bool ended_ = false;      // the walk met the audio's end or bytes it cannot follow
  std::vector<ByteSpan> gaps_;
  std::vector<ByteSpan> tags_;
  std::vector<int64_t> silenced_;  // sorted
  std::vector<SideSpan> silencedSides_;
  int64_t reservoirSinceGap_ = -1;  // reservoir bytes since the last gap, -1 once it is full
  uint8_t head_[8] = {};            // the header (and side information's start) HeadAt read last
};

}  // namespace engine::decode
