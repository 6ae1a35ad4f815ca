// In-test decoders: signals computed from the frame index, so that any stretch of output can be
// checked exactly, and seeks are exact by construction.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/decode/decoder.h"

namespace engine::testing {

using Signal = std::function<float(uint64_t frame, uint32_t channel)>;

// A decoder of frames known by their index: its format, its place and exact seeks; what a read gives is
// the kind's own.
class IndexedDecoder : public Decoder {
 public:
  IndexedDecoder(uint32_t rate, uint32_t channels, uint64_t frames, TagSet tags) : tags_(std::move(tags)) {
    format_.rate = rate;
    format_.channels = channels;
    format_.frames = frames;
  }
  const AudioFormat& Format() const override { return format_; }
  const TagSet& Tags() const override { return tags_; }
  bool Seek(uint64_t frame) override {
    if (frame > format_.frames) return false;
    at_ = frame;
    return true;
  }

 protected:
  AudioFormat format_;
  uint64_t at_ = 0;

 private:
  TagSet tags_;
};

class FakeDecoder final : public IndexedDecoder {
 public:
  FakeDecoder(uint32_t rate, uint32_t channels, uint64_t frames, Signal signal, TagSet tags = {})
      : IndexedDecoder(rate, channels, frames, std::move(tags)), signal_(std::move(signal)) {}
  size_t Read(float* out, size_t frames) override {
    const uint64_t n = std::min<uint64_t>(frames, format_.frames - at_);
    for (uint64_t f = 0; f < n; ++f)
      for (uint32_t c = 0; c < format_.channels; ++c) out[f * format_.channels + c] = signal_(at_ + f, c);
    at_ += n;
    return static_cast<size_t>(n);
  }

 private:
  Signal signal_;
};

// PCM in memory: frames copied out of a table that repeats, at what a stream of a sound in memory
// costs to read (a copy), whatever an instrumented build makes of computing a signal per sample.
class TableDecoder final : public IndexedDecoder {
 public:
  TableDecoder(uint32_t rate, uint32_t channels, uint64_t frames,
               std::shared_ptr<const std::vector<float>> table)
      : IndexedDecoder(rate, channels, frames, {}),
        table_(std::move(table)),
        tableFrames_(table_->size() / channels) {}
  size_t Read(float* out, size_t frames) override {
    const uint64_t n = std::min<uint64_t>(frames, format_.frames - at_);
    for (uint64_t done = 0; done < n;) {
      const uint64_t from = (at_ + done) % tableFrames_;
      const uint64_t run = std::min<uint64_t>(n - done, tableFrames_ - from);
      std::memcpy(out + done * format_.channels, table_->data() + from * format_.channels,
                  sizeof(float) * run * format_.channels);
      done += run;
    }
    at_ += n;
    return static_cast<size_t>(n);
  }

 private:
  std::shared_ptr<const std::vector<float>> table_;
  uint64_t tableFrames_;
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

// `frames` frames of `signal`, for TableDecoder: a signal that repeats within them plays on seamlessly.
inline std::shared_ptr<const std::vector<float>> Tabulate(const Signal& signal, uint32_t channels,
                                                          uint64_t frames) {
  auto table = std::make_shared<std::vector<float>>(frames * channels);
  for (uint64_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) (*table)[f * channels + c] = signal(f, c);
  return table;
}

inline std::unique_ptr<Decoder> InMemory(uint32_t rate, uint32_t channels, uint64_t frames,
                                         std::shared_ptr<const std::vector<float>> table) {
  return std::make_unique<TableDecoder>(rate, channels, frames, std::move(table));
}

}  // namespace engine::testing
