#include "engine/decode/pcm_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "engine/decode/exact_decoder.h"

namespace engine::decode {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;

class PcmDecoder final : public ExactDecoder {
 public:
  PcmDecoder(std::unique_ptr<ByteInput> input, const PcmLayout& layout, AudioFormat format, TagSet tags)
      : ExactDecoder(format, std::move(tags)), input_(std::move(input)), layout_(layout) {
    const int64_t present = std::max<int64_t>(0, input_->Size() - layout_.dataOffset) / layout_.blockAlign;
    format_.frames = std::min(format_.frames, static_cast<uint64_t>(present));
  }

  size_t Read(float* out, size_t frames) override;
  size_t ReadPcm16(int16_t* out, size_t frames) override;

 private:
  std::unique_ptr<ByteInput> input_;
  PcmLayout layout_;
  // Left uncleared: every byte converted was read into it first, and clearing 64 KiB at a song's first
  // read would cost as much as reading and converting its first block.
  std::unique_ptr<uint8_t[]> chunk_;
  size_t chunkFrames_ = 0;
};

size_t PcmDecoder::Read(float* out, size_t frames) {
  const size_t want = Remaining(frames);
  const size_t samplesPerFrame = format_.channels;
  const uint32_t blockAlign = layout_.blockAlign;
  if (const uint8_t* memory = input_->Memory()) {
    ConvertPacked(layout_.type, memory + layout_.dataOffset + position_ * blockAlign, want * samplesPerFrame,
                  out);
    position_ += want;
    return want;
  }
  // The block buffer comes with the first read: a stream that is opened and never played holds none.
  if (!chunk_) {
    chunkFrames_ = std::max<size_t>(kChunkBytes / blockAlign, 1);
    chunk_ = std::make_unique_for_overwrite<uint8_t[]>(chunkFrames_ * blockAlign);
  }
  size_t done = 0;
  while (done < want) {
    const size_t n = std::min(want - done, chunkFrames_);
    const int64_t got = input_->ReadAt(layout_.dataOffset + static_cast<int64_t>(position_ * blockAlign),
                                       chunk_.get(), n * blockAlign);
    const size_t whole = got > 0 ? static_cast<size_t>(got) / blockAlign : 0;
    ConvertPacked(layout_.type, chunk_.get(), whole * samplesPerFrame, out + done * samplesPerFrame);
    done += whole;
    position_ += whole;
    if (whole < n) {
      format_.frames = position_;  // the file shrank under us: the song ends here
      break;
    }
  }
  return done;
}

// 16-bit little-endian samples are what the caller asks for: copied as stored, a file's straight into the
// caller's buffer in one read.
size_t PcmDecoder::ReadPcm16(int16_t* out, size_t frames) {
  if (layout_.type != SampleType::S16 || std::endian::native != std::endian::little)
    return Decoder::ReadPcm16(out, frames);
  const size_t want = Remaining(frames);
  const uint32_t blockAlign = layout_.blockAlign;
  const int64_t at = layout_.dataOffset + static_cast<int64_t>(position_ * blockAlign);
  if (const uint8_t* memory = input_->Memory()) {
    std::memcpy(out, memory + at, want * blockAlign);
    position_ += want;
    return want;
  }
  const int64_t got = input_->ReadAt(at, out, want * blockAlign);
  const size_t whole = got > 0 ? static_cast<size_t>(got) / blockAlign : 0;
  position_ += whole;
  if (whole < want) format_.frames = position_;  // the file shrank under us: the song ends here
  return whole;
}

}  // namespace

std::unique_ptr<Decoder> MakePcmDecoder(std::unique_ptr<ByteInput> input, const PcmLayout& layout,
                                        AudioFormat format, TagSet tags) {
  return std::make_unique<PcmDecoder>(std::move(input), layout, format, std::move(tags));
}

}  // namespace engine::decode
