// One audio track of a disc as a decoder, so that a track stream is a stream like any other: 44100 Hz
// 16-bit stereo, from the track's INDEX 01 to the next track's.
#pragma once

#include <memory>
#include <vector>

#include "engine/cd/disc.h"
#include "engine/cd/disc_audio.h"
#include "engine/decode/exact_decoder.h"

namespace engine::cd {

class TrackDecoder final : public decode::ExactDecoder {
 public:
  // [any thread] Reads nothing until the first Read.
  TrackDecoder(std::unique_ptr<DiscAudio> audio, const DiscTrack& track, TagSet tags);

  size_t Read(float* out, size_t frames) override;

 private:
  std::unique_ptr<DiscAudio> audio_;
  uint64_t firstByte_;
  std::vector<uint8_t> bytes_;
};

}  // namespace engine::cd
