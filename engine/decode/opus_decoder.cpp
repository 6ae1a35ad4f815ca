// Ogg Opus on libopusfile, the format's reference decoder: always 48 kHz, the pre-skip and the end trim
// of the granule positions applied, the header's output gain applied, and seeks exact (the library
// decodes the 80 ms of pre-roll the codec needs to settle before the target).
#include <opusfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/decode/library_backends.h"
#include "engine/decode/plausible_length.h"
#include "engine/decode/sample_convert.h"
#include "engine/tags/trailing_tags.h"
#include "engine/tags/vorbis_comment.h"

namespace engine::decode {
namespace {

constexpr uint32_t kOpusRate = 48000;  // what libopusfile decodes every stream to
// The library's own seek pre-roll (80 ms) brings the decoder's state close to a straight decode's, not to
// the same samples; decoded from a second ahead, they are the same (half a second was not always enough).
constexpr uint64_t kSettleFrames = kOpusRate;

int ReadBytes(void* source, unsigned char* dst, int bytes) {
  const int64_t got = static_cast<ByteInput*>(source)->Read(dst, static_cast<size_t>(std::max(bytes, 0)));
  return got < 0 ? -1 : static_cast<int>(got);
}

int SeekBytes(void* source, opus_int64 offset, int whence) {
  auto* input = static_cast<ByteInput*>(source);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? input->Tell() : input->Size();
  return input->Seek(base + offset) ? 0 : -1;
}

opus_int64 TellBytes(void* source) { return static_cast<ByteInput*>(source)->Tell(); }

class OpusDecoder final : public Decoder {
 public:
  ~OpusDecoder() override {
    if (file_ != nullptr) op_free(file_);
  }

  Error Open(std::unique_ptr<ByteInput> input, const TagSet& fallback) {
    input_ = std::move(input);
    input_->Seek(0);
    const OpusFileCallbacks callbacks{ReadBytes, SeekBytes, TellBytes, nullptr};
    int failure = 0;
    file_ = op_open_callbacks(input_.get(), &callbacks, nullptr, 0, &failure);
    if (file_ == nullptr) return failure == OP_ENOTFORMAT ? Error::Codec : Error::Format;
    const OpusHead* head = op_head(file_, -1);
    const ogg_int64_t total = op_pcm_total(file_, -1);
    if (head == nullptr || head->channel_count <= 0 ||
        head->channel_count > static_cast<int>(kMaxSongChannels) || total < 0) {
      return Error::Format;
    }
    format_.rate = kOpusRate;
    format_.channels = static_cast<uint32_t>(head->channel_count);
    format_.codec = Codec::Opus;
    // Opus headers name no nominal rate: the average over the stream.
    format_.bitrate = static_cast<uint32_t>(std::clamp<opus_int32>(op_bitrate(file_, -1), 0, INT32_MAX));
    format_.frames = static_cast<uint64_t>(PlausibleFrames(total, input_->Size(), kOpusRate, 0));
    if (const OpusTags* comments = op_tags(file_, -1))
      ReadVorbisComments(comments->user_comments, comments->comment_lengths, comments->comments, tags_);
    FillMissing(tags_, fallback);
    input_->ReleaseReadAhead();
    return Error::Ok;
  }

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }

  // [decode worker] Blocks on I/O. The library writes interleaved samples straight into the caller's buffer,
  // after what is left of a packet that a 16-bit read decoded.
  size_t Read(float* out, size_t frames) override {
    frames = Remaining(frames);
    const uint32_t channels = format_.channels;
    size_t done = std::min(frames, packetFrames_ - packetAt_);
    if (done > 0) {
      std::memcpy(out, packet_.get() + packetAt_ * channels, done * channels * sizeof(float));
      packetAt_ += done;
    }
    while (done < frames && !finished_) {
      const size_t room = std::min<size_t>((frames - done) * channels, INT32_MAX);
      const int got = op_read_float(file_, out + done * channels, static_cast<int>(room), nullptr);
      if (got == OP_HOLE) continue;  // a gap in the stream (lost pages): decoding goes on after it
      if (got <= 0) {
        finished_ = true;  // the end, or damage the library cannot step over
        break;
      }
      done += static_cast<size_t>(got);
    }
    position_ += done;
    return done;
  }

  // [decode worker or a decode-only reader] Blocks on I/O. Each packet is decoded whole into a buffer that
  // holds the longest, which the library then fills directly rather than through a buffer of its own and a
  // copy, and is converted from there while it is still in the cache.
  size_t ReadPcm16(int16_t* out, size_t frames) override {
    frames = Remaining(frames);
    const uint32_t channels = format_.channels;
    size_t done = 0;
    while (done < frames) {
      if (packetAt_ == packetFrames_ && !DecodePacket()) break;
      const size_t take = std::min(frames - done, packetFrames_ - packetAt_);
      ConvertFloatToPcm16(packet_.get() + packetAt_ * channels, take * channels, out + done * channels);
      packetAt_ += take;
      done += take;
    }
    position_ += done;
    return done;
  }

  // [decode worker] Blocks on I/O, and decodes up to a second before the target.
  bool Seek(uint64_t frame) override {
    if (frame > format_.frames) return false;
    finished_ = frame == format_.frames;
    packetAt_ = packetFrames_ = 0;
    if (finished_) {
      position_ = frame;
      return true;
    }
    const uint64_t from = frame > kSettleFrames ? frame - kSettleFrames : 0;
    if (op_pcm_seek(file_, static_cast<ogg_int64_t>(from)) == 0) {
      position_ = from;
      scratch_.resize(kScratchFrames * format_.channels);
      while (position_ < frame) {
        if (Read(scratch_.data(),
                 static_cast<size_t>(std::min<uint64_t>(kScratchFrames, frame - position_))) == 0)
          break;
      }
      if (position_ == frame) return true;
    }
    finished_ = op_pcm_seek(file_, 0) != 0;  // a defined state: the start of the song
    position_ = 0;
    return false;
  }

 private:
  static constexpr size_t kScratchFrames = 5760;  // the longest Opus packet: 120 ms

  // Of `frames` wanted, those the song holds from the position on.
  size_t Remaining(size_t frames) const {
    return static_cast<size_t>(
        std::min<uint64_t>(frames, format_.frames - std::min(position_, format_.frames)));
  }

  // The next packet into packet_; false at the end of the song.
  bool DecodePacket() {
    if (!packet_) packet_ = std::make_unique_for_overwrite<float[]>(kScratchFrames * format_.channels);
    packetAt_ = packetFrames_ = 0;
    while (!finished_) {
      const int got =
          op_read_float(file_, packet_.get(), static_cast<int>(kScratchFrames * format_.channels), nullptr);
      if (got == OP_HOLE) continue;
      if (got <= 0) {
        finished_ = true;
        break;
      }
      packetFrames_ = static_cast<size_t>(got);
      return true;
    }
    return false;
  }

  std::unique_ptr<ByteInput> input_;

  OggOpusFile* file_ = nullptr;
  std::vector<float> scratch_;  // what a seek decodes before the target; sized at the first seek
  // The packet a 16-bit read decoded, of which frames [packetAt_, packetFrames_) are still to be read;
  // made at the first 16-bit read.
  std::unique_ptr<float[]> packet_;
  size_t packetAt_ = 0;
  size_t packetFrames_ = 0;
  AudioFormat format_;
  TagSet tags_;
  uint64_t position_ = 0;
  bool finished_ = false;
};

}  // namespace

OpenResult OpenOpusDecoder(std::unique_ptr<ByteInput> input, Container, const TagSet& fallback) {
  return OpenKept<OpusDecoder>(std::move(input), fallback);
}

}  // namespace engine::decode
