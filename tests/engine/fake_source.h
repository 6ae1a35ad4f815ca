// In-test decoders: signals computed from the frame index, so that any stretch of output can be
// checked exactly, and seeks are exact by construction.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "engine/decode/decoder.h"

namespace engine::testing {

using Signal = std::function<float(uint64_t frame, uint32_t channel)>;

class FakeDecoder final : public Decoder {
 public:
  FakeDecoder(uint32_t rate, uint32_t channels, uint64_t frames, Signal signal, TagSet tags = {})
      : signal_(std::move(signal)), tags_(std::move(tags)) {
    format_.rate = rate;
    format_.channels = channels;
    format_.frames = frames;
  }
  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }
  size_t Read(float* out, size_t frames) override {
    const uint64_t n = std::min<uint64_t>(frames, format_.frames - at_);
    for (uint64_t f = 0; f < n; ++f)
      for (uint32_t c = 0; c < format_.channels; ++c) out[f * format_.channels + c] = signal_(at_ + f, c);
    at_ += n;
    return static_cast<size_t>(n);
  }
  bool Seek(uint64_t frame) override {
    if (frame > format_.frames) return false;
    at_ = frame;
    return true;
  }

 private:
  AudioFormat format_;
  Signal signal_;
  TagSet tags_;
  uint64_t at_ = 0;
};

inline Signal Constant(float left, float right) {
  return [=](uint64_t, uint32_t c) { return c == 0 ? left : right; };
}
inline Signal Sine(double hz, uint32_t rate, float amplitude = 1.0f) {
  return [=](uint64_t f, uint32_t) {
    return amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(f) / rate));
  };
}
// Each frame carries its own index, so positions can be read off the output.
inline Signal Ramp() {
  return
      [](uint64_t f, uint32_t c) { return static_cast<float>(f % 100000) * 1e-5f * (c == 0 ? 1.0f : -1.0f); };
}

inline std::unique_ptr<Decoder> Fake(uint32_t rate, uint32_t channels, uint64_t frames, Signal signal,
                                     TagSet tags = {}) {
  return std::make_unique<FakeDecoder>(rate, channels, frames, std::move(signal), std::move(tags));
}

}  // namespace engine::testing
