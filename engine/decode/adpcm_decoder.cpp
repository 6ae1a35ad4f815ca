#include "engine/decode/adpcm_decoder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/decode/exact_decoder.h"
#include "engine/decode/sample_convert.h"

namespace engine::decode {
namespace {

class AdpcmDecoder final : public ExactDecoder {
 public:
  AdpcmDecoder(std::unique_ptr<ByteInput> input, AdpcmLayout layout, uint32_t blockFrames, AudioFormat format,
               TagSet tags)
      : ExactDecoder(format, std::move(tags)),
        input_(std::move(input)),
        layout_(std::move(layout)),
        blockFrames_(blockFrames) {
    // What the blocks after the data offset hold, a cut last block included.
    const int64_t bytes = std::max<int64_t>(0, input_->Size() - layout_.dataOffset);
    const int64_t whole = bytes / layout_.blockAlign;
    uint64_t present = static_cast<uint64_t>(whole) * blockFrames_;
    const size_t rest = static_cast<size_t>(bytes % layout_.blockAlign);
    if (rest > 0) {
      std::vector<uint8_t> tail(rest);
      std::vector<int16_t> samples(size_t{blockFrames_} * format_.channels);
      if (input_->ReadAt(layout_.dataOffset + whole * layout_.blockAlign, tail.data(), rest) ==
          static_cast<int64_t>(rest))
        present += DecodeAdpcmBlock(layout_, format_.channels, tail.data(), rest, samples.data());
    }
    format_.frames = std::min(format_.frames, present);
  }

  // [decode worker] Decodes at most the blocks that the frames asked for touch.
  size_t Read(float* out, size_t frames) override;

 private:
  // Makes the block that holds frame `position_` the decoded one; false when it cannot be read.
  bool Load();

  std::unique_ptr<ByteInput> input_;
  AdpcmLayout layout_;
  uint32_t blockFrames_;
  // The buffers come with the first read: a stream that is opened and never played holds none.
  std::vector<uint8_t> bytes_;
  std::vector<int16_t> samples_;
  uint64_t loaded_ = UINT64_MAX;  // the block in samples_
  size_t loadedFrames_ = 0;
};

bool AdpcmDecoder::Load() {
  const uint64_t block = position_ / blockFrames_;
  if (block != loaded_) {
    if (samples_.empty()) {
      bytes_.resize(layout_.blockAlign);
      samples_.resize(size_t{blockFrames_} * format_.channels);
    }
    const int64_t at = layout_.dataOffset + static_cast<int64_t>(block) * layout_.blockAlign;
    const int64_t got = input_->ReadAt(at, bytes_.data(), bytes_.size());
    loaded_ = UINT64_MAX;
    if (got <= 0) return false;
    loadedFrames_ =
        DecodeAdpcmBlock(layout_, format_.channels, bytes_.data(), static_cast<size_t>(got), samples_.data());
    loaded_ = block;
  }
  return loadedFrames_ > position_ % blockFrames_;
}

size_t AdpcmDecoder::Read(float* out, size_t frames) {
  const size_t want = Remaining(frames);
  const uint32_t channels = format_.channels;
  size_t done = 0;
  while (done < want) {
    if (!Load()) {
      format_.frames = position_;  // the file shrank under us: the song ends here
      break;
    }
    const size_t offset = static_cast<size_t>(position_ % blockFrames_);
    const size_t n = std::min(want - done, loadedFrames_ - offset);
    const int16_t* from = samples_.data() + offset * channels;
    std::transform(from, from + n * channels, out + done * channels, [](int16_t v) { return FromPcm16(v); });
    done += n;
    position_ += n;
  }
  return done;
}

}  // namespace

std::unique_ptr<Decoder> MakeAdpcmDecoder(std::unique_ptr<ByteInput> input, AdpcmLayout layout,
                                          AudioFormat format, TagSet tags) {
  const uint32_t blockFrames = AdpcmBlockFrames(layout, format.channels);
  if (blockFrames == 0) return nullptr;
  return std::make_unique<AdpcmDecoder>(std::move(input), std::move(layout), blockFrames, format,
                                        std::move(tags));
}

}  // namespace engine::decode
