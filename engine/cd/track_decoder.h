// One audio track of a disc as a decoder, so that a track stream is a stream like any other: 44100 Hz
// 16-bit stereo, from the track's INDEX 01 to the next track's.
#pragma once

#include <memory>
#include <vector>

#include "engine/cd/disc.h"
#include "engine/cd/disc_audio.h"
#include "engine/decode/decoder.h"

namespace engine::cd {

class TrackDecoder final : public Decoder {
 public:
  // [any thread] Reads nothing until the first Read.
  TrackDecoder(std::unique_ptr<DiscAudio> audio, const DiscTrack& track, TagSet tags);

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }
  size_t Read(float* out, size_t frames) override;
  bool Seek(uint64_t frame) override;

 private:
  std::unique_ptr<DiscAudio> audio_;
  uint64_t firstByte_;
  AudioFormat format_;
  TagSet tags_;
  uint64_t frame_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace engine::cd
