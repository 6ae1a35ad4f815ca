#include "engine/cd/track_decoder.h"

#include <algorithm>

#include "engine/decode/sample_convert.h"

namespace engine::cd {
namespace {

constexpr size_t kChunkFrames = 8 * kSectorFrames;

AudioFormat TrackFormat(const DiscTrack& track) {
  AudioFormat format;
  format.rate = kCdRate;
  format.channels = 2;
  format.frames = uint64_t{track.sectors} * kSectorFrames;
  format.codec = Codec::Wav;
  format.bitrate = kCdRate * 32;
  return format;
}

}  // namespace

TrackDecoder::TrackDecoder(std::unique_ptr<DiscAudio> audio, const DiscTrack& track, TagSet tags)
    : ExactDecoder(TrackFormat(track), std::move(tags)),
      audio_(std::move(audio)),
      firstByte_(uint64_t{track.start} * kSectorBytes),
      bytes_(kChunkFrames * 4) {}

size_t TrackDecoder::Read(float* out, size_t frames) {
  const size_t want = Remaining(frames);
  size_t done = 0;
  while (done < want) {
    const size_t take = std::min(want - done, kChunkFrames);
    if (!audio_->Read(firstByte_ + position_ * 4, take * 4, bytes_.data())) {
      position_ = format_.frames;  // an unreadable span ends the track, as a damaged file ends a song
      break;
    }
    decode::ConvertPacked(decode::SampleType::S16, bytes_.data(), take * 2, out + done * 2);
    done += take;
    position_ += take;
  }
  return done;
}

}  // namespace engine::cd
