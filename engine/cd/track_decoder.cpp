#include "engine/cd/track_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/decode/sample_convert.h"

namespace engine::cd {
namespace {

// Reads of an image cost a system call each whatever their size, and a drive reads ahead of what it is
// asked: a block of about 64 KiB, as a WAV file stream reads, takes a few reads a second of playing.
constexpr size_t kBlockFrames = 28 * kSectorFrames;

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
      firstByte_(uint64_t{track.start} * kSectorBytes) {}

bool TrackDecoder::Seek(uint64_t frame) {
  if (!ExactDecoder::Seek(frame)) return false;
  unreadable_ = UINT64_MAX;
  return true;
}

size_t TrackDecoder::Readable(size_t frames) const {
  const uint64_t end = std::min(format_.frames, unreadable_);
  return static_cast<size_t>(std::min<uint64_t>(frames, end - std::min(position_, end)));
}

size_t TrackDecoder::ReadDisc(uint8_t* out, size_t frames) {
  frames = Readable(frames);
  if (frames == 0 || audio_->Read(firstByte_ + position_ * 4, frames * 4, out)) return frames;
  // A span that cannot be read whole is read sector by sector, so that the track plays up to the first
  // bad sector, as a damaged file plays up to its damage.
  size_t done = 0;
  while (done < frames) {
    const uint64_t at = position_ + done;
    const size_t take = std::min(frames - done, kSectorFrames - static_cast<size_t>(at % kSectorFrames));
    if (!audio_->Read(firstByte_ + at * 4, take * 4, out + done * 4)) break;
    done += take;
  }
  unreadable_ = position_ + done;
  return done;
}

size_t TrackDecoder::Buffered() {
  if (position_ < blockFirst_ || position_ >= blockFirst_ + blockFrames_) {
    if (!block_) block_ = std::make_unique_for_overwrite<uint8_t[]>(kBlockFrames * 4);
    blockFirst_ = position_;
    blockFrames_ = ReadDisc(block_.get(), kBlockFrames);
  }
  return Readable(static_cast<size_t>(blockFirst_ + blockFrames_ - position_));
}

size_t TrackDecoder::Read(float* out, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    const size_t take = std::min(frames - done, Buffered());
    if (take == 0) break;
    decode::ConvertPacked(decode::SampleType::S16, block_.get() + (position_ - blockFirst_) * 4, take * 2,
                          out + done * 2);
    done += take;
    position_ += take;
  }
  return done;
}

size_t TrackDecoder::ReadPcm16(int16_t* out, size_t frames) {
  if constexpr (std::endian::native != std::endian::little) return Decoder::ReadPcm16(out, frames);
  size_t done = 0;
  while (done < frames) {
    // A read of a whole block or more goes straight into the caller's buffer.
    if (frames - done >= kBlockFrames &&
        (position_ < blockFirst_ || position_ >= blockFirst_ + blockFrames_)) {
      const size_t got = ReadDisc(reinterpret_cast<uint8_t*>(out + done * 2), frames - done);
      done += got;
      position_ += got;
      break;
    }
    const size_t take = std::min(frames - done, Buffered());
    if (take == 0) break;
    std::memcpy(out + done * 2, block_.get() + (position_ - blockFirst_) * 4, take * 4);
    done += take;
    position_ += take;
  }
  return done;
}

}  // namespace engine::cd
