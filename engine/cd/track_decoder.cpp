#include "engine/cd/track_decoder.h"

#include <algorithm>

#include "engine/decode/sample_convert.h"

namespace engine::cd {
namespace {

constexpr size_t kChunkFrames = 8 * kSectorFrames;

}  // namespace

TrackDecoder::TrackDecoder(std::unique_ptr<DiscAudio> audio, const DiscTrack& track, TagSet tags)
    : audio_(std::move(audio)),
      firstByte_(uint64_t{track.start} * kSectorBytes),
      tags_(std::move(tags)),
      bytes_(kChunkFrames * 4) {
  format_.rate = 44100;
  format_.channels = 2;
  format_.frames = uint64_t{track.sectors} * kSectorFrames;
  format_.codec = Codec::Wav;
  format_.bitrate = 44100 * 32;
}

size_t TrackDecoder::Read(float* out, size_t frames) {
  size_t done = 0;
  while (done < frames && frame_ < format_.frames) {
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>({frames - done, kChunkFrames, format_.frames - frame_}));
    if (!audio_->Read(firstByte_ + frame_ * 4, take * 4, bytes_.data())) {
      frame_ = format_.frames;  // an unreadable span ends the track, as a damaged file ends a song
      break;
    }
    decode::ConvertPacked(decode::SampleType::S16, bytes_.data(), take * 2, out + done * 2);
    done += take;
    frame_ += take;
  }
  return done;
}

bool TrackDecoder::Seek(uint64_t frame) {
  if (frame > format_.frames) return false;
  frame_ = frame;
  return true;
}

}  // namespace engine::cd
