// What the decoders of directly addressed frames share (plain PCM in a file or in memory, a disc's audio):
// a frame's bytes are found from its number alone, so a seek only moves the position and reads and seeks
// are exact by construction.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/decode/decoder.h"

namespace engine::decode {

class ExactDecoder : public Decoder {
 public:
  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }
  // [decode worker] Never blocks.
  bool Seek(uint64_t frame) override {
    if (frame > format_.frames) return false;
    position_ = frame;
    return true;
  }

 protected:
  ExactDecoder(AudioFormat format, TagSet tags) : format_(format), tags_(std::move(tags)) {}
  // Of `frames` wanted, those the song holds from the position on.
  size_t Remaining(size_t frames) const {
    return static_cast<size_t>(
        std::min<uint64_t>(frames, format_.frames - std::min(position_, format_.frames)));
  }

  AudioFormat format_;  // the length is cut where the source turns out to hold less
  TagSet tags_;
  uint64_t position_ = 0;  // the next frame a read gives
};

}  // namespace engine::decode
