// One audio track of a disc as a decoder, so that a track stream is a stream like any other: 44100 Hz
// 16-bit stereo, from the track's INDEX 01 to the next track's.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/cd/disc.h"
#include "engine/cd/disc_audio.h"
#include "engine/decode/exact_decoder.h"

namespace engine::cd {

class TrackDecoder final : public decode::ExactDecoder {
 public:
  // [any thread] Reads nothing until the first Read.
  TrackDecoder(std::unique_ptr<DiscAudio> audio, const DiscTrack& track, TagSet tags);

  // [decode worker] Blocks on I/O, one read of the disc per block of sectors.
  size_t Read(float* out, size_t frames) override;
  // [decode worker or a decode-only reader] Blocks on I/O. The disc's samples as they are stored.
  size_t ReadPcm16(int16_t* out, size_t frames) override;
  // [decode worker] Never blocks. Past a sector that could not be read, the track plays again from a
  // later one.
  bool Seek(uint64_t frame) override;

 private:
  // Of `frames` wanted, those that can be read from the position on.
  size_t Readable(size_t frames) const;
  // The frames of the block from the position on, read first when the block does not hold the position.
  size_t Buffered();
  // Up to `frames` frames of the disc from the position into `out`, up to the first sector that cannot be
  // read: the track ends there.
  size_t ReadDisc(uint8_t* out, size_t frames);

  std::unique_ptr<DiscAudio> audio_;
  uint64_t firstByte_;
  // Left uncleared: only frames read into it are used. Made at the first read, so that a stream that is
  // opened and never played holds none.
  std::unique_ptr<uint8_t[]> block_;
  uint64_t blockFirst_ = 0;  // the track frame of the block's first frame
  size_t blockFrames_ = 0;
  uint64_t unreadable_ = UINT64_MAX;  // the track frame of the sector that failed, until the next seek
};

}  // namespace engine::cd
