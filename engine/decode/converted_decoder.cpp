#include "engine/decode/converted_decoder.h"

#include <algorithm>
#include <vector>

#include "engine/dsp/sinc_filter_bank.h"
#include "engine/dsp/sinc_resampler.h"

namespace engine::decode {
namespace {

constexpr size_t kChunkFrames = 1024;

void Remix(const float* in, uint32_t inChannels, float* out, uint32_t outChannels, size_t frames) {
  for (size_t f = 0; f < frames; ++f, in += inChannels, out += outChannels) {
    if (outChannels == 1) {
      float sum = 0.0f;
      for (uint32_t c = 0; c < inChannels; ++c) sum += in[c];
      out[0] = sum / static_cast<float>(inChannels);
    } else {
      for (uint32_t c = 0; c < outChannels; ++c) out[c] = in[std::min(c, inChannels - 1)];
    }
  }
}

class ConvertedDecoder final : public Decoder {
 public:
  ConvertedDecoder(std::unique_ptr<Decoder> inner, uint32_t rate, uint32_t channels)
      : inner_(std::move(inner)), in_(inner_->Format()) {
    format_ = in_;
    format_.rate = rate;
    format_.channels = channels;
    // Output frame k lies at source frame k x increment, in 32.32 fixed point: the same position whether
    // it is reached by reading on or by a seek, so a seek gives the samples a straight read gives.
    increment_ = (uint64_t{in_.rate} << 32) / rate;
    if (rate != in_.rate) {
      table_ = &SincFilterBank::Shared().ForStep(static_cast<double>(in_.rate) / rate);
      // The output frames whose exact place, k x in rate / rate, lies inside the source: the source's
      // length at the new rate, rounded up. (The fixed-point step is a little short of the exact one, so
      // counting by it would take one frame more whenever the exact length is whole.)
      const uint64_t whole = in_.frames / in_.rate;
      const uint64_t rest = in_.frames % in_.rate;
      format_.frames = whole * rate + (rest * rate + in_.rate - 1) / in_.rate;
    }
    scratch_.resize(kChunkFrames * std::max(in_.channels, channels));
    Seek(0);
  }

  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return inner_->Tags(); }

  size_t Read(float* out, size_t frames) override {
    frames = static_cast<size_t>(std::min<uint64_t>(frames, format_.frames - position_));
    if (table_ == nullptr) {
      size_t done = 0;
      while (done < frames) {
        const size_t n = inner_->Read(scratch_.data(), std::min(kChunkFrames, frames - done));
        if (n == 0) break;
        Remix(scratch_.data(), in_.channels, out + done * format_.channels, format_.channels, n);
        done += n;
      }
      position_ += done;
      return done;
    }
    size_t done = 0;
    while (done < frames) {
      const size_t n = std::min(kChunkFrames, frames - done);
      const uint64_t first = position_ * increment_;
      const int64_t lastNeeded = static_cast<int64_t>(((position_ + n - 1) * increment_) >> 32) + Half();
      Fill(lastNeeded);
      SincRun run;
      run.in = buffer_.data();
      run.channels = format_.channels;
      run.position = first - (static_cast<uint64_t>(bufferStart_) << 32);
      run.increment = increment_;
      run.frames = static_cast<uint32_t>(n);
      SincResample(*table_, run, out + done * format_.channels);
      done += n;
      position_ += n;
      Drop(static_cast<int64_t>((position_ * increment_) >> 32) - (Half() - 1));
    }
    return done;
  }

  bool Seek(uint64_t frame) override {
    if (frame > format_.frames) return false;
    position_ = frame;
    if (table_ == nullptr) return inner_->Seek(frame);
    const int64_t first = static_cast<int64_t>((frame * increment_) >> 32) - (Half() - 1);
    const uint64_t from =
        static_cast<uint64_t>(std::clamp<int64_t>(first, 0, static_cast<int64_t>(in_.frames)));
    buffer_.clear();
    bufferStart_ = first;
    innerNext_ = first;  // frames before the song are silence
    innerEnded_ = false;
    return inner_->Seek(from);
  }

 private:
  int64_t Half() const { return static_cast<int64_t>(table_->taps / 2); }

  // Makes the buffer hold source frames up to `last`, silence before the first and after the end.
  void Fill(int64_t last) {
    const uint32_t channels = format_.channels;
    while (innerNext_ <= last) {
      if (innerNext_ < 0 || innerEnded_) {
        const int64_t silent =
            innerNext_ < 0 ? std::min<int64_t>(-innerNext_, last - innerNext_ + 1) : last - innerNext_ + 1;
        buffer_.insert(buffer_.end(), static_cast<size_t>(silent) * channels, 0.0f);
        innerNext_ += silent;
        continue;
      }
      const size_t n = inner_->Read(scratch_.data(), kChunkFrames);
      if (n == 0) {
        innerEnded_ = true;
        continue;
      }
      const size_t at = buffer_.size();
      buffer_.resize(at + n * channels);
      Remix(scratch_.data(), in_.channels, buffer_.data() + at, channels, n);
      innerNext_ += static_cast<int64_t>(n);
    }
  }

  // Forgets the source frames before `first`.
  void Drop(int64_t first) {
    const int64_t drop =
        std::clamp<int64_t>(first - bufferStart_, 0, static_cast<int64_t>(buffer_.size() / format_.channels));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop * format_.channels));
    bufferStart_ += drop;
  }

  std::unique_ptr<Decoder> inner_;
  const AudioFormat in_;
  AudioFormat format_;
  const SincTable* table_ = nullptr;  // null when only the channels change
  uint64_t increment_ = 0;
  uint64_t position_ = 0;
  std::vector<float> buffer_;  // remixed source frames from bufferStart_ on
  int64_t bufferStart_ = 0;
  int64_t innerNext_ = 0;  // the source frame that the buffer takes next
  bool innerEnded_ = false;
  std::vector<float> scratch_;
};

}  // namespace

std::unique_ptr<Decoder> ConvertDecoder(std::unique_ptr<Decoder> inner, uint32_t rate, uint32_t channels) {
  const AudioFormat& in = inner->Format();
  if (rate != in.rate && channels > 2) return nullptr;
  if (rate == 0 || channels == 0) return nullptr;
  return std::make_unique<ConvertedDecoder>(std::move(inner), rate, channels);
}

}  // namespace engine::decode
