// Where a stream's playback stands: the audio thread publishes the point it last mixed to, callers read
// it back and take off what the output has not yet played.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

// One published point of a stream's playback.
struct PlayedPoint {
  uint64_t frames = 0;   // source position after the last mixed frame
  uint64_t clock = 0;    // engine clock after that frame
  uint64_t segment = 0;  // where the current run started (seek or restart target)
  float step = 1.0f;     // source frames per engine frame

  // [any thread] The source position being heard at engine clock `heardClock`: this point less the
  // frames still on their way to the listener, never before the run's start.
  uint64_t HeardAt(uint64_t heardClock) const {
    if (clock <= heardClock) return frames;
    const uint64_t back = static_cast<uint64_t>(static_cast<double>(clock - heardClock) * step);
    return frames > segment + back ? frames - back : segment;
  }
};

// A seqlock'd PlayedPoint: one writer (the audio thread), any number of readers.
class HeardPosition {
 public:
  // [audio thread] Never blocks.
  void Publish(const PlayedPoint& point) {
    const uint32_t seq = seq_.load(std::memory_order_relaxed);
    seq_.store(seq + 1, std::memory_order_relaxed);
    frames_.store(point.frames, std::memory_order_release);
    clock_.store(point.clock, std::memory_order_release);
    segment_.store(point.segment, std::memory_order_release);
    step_.store(point.step, std::memory_order_release);
    seq_.store(seq + 2, std::memory_order_release);
  }

  // [any thread] Never blocks; retries while the audio thread is publishing.
  PlayedPoint Read() const {
    PlayedPoint p;
    uint32_t seq;
    do {
      seq = seq_.load(std::memory_order_acquire);
      p.frames = frames_.load(std::memory_order_acquire);
      p.clock = clock_.load(std::memory_order_acquire);
      p.segment = segment_.load(std::memory_order_acquire);
      p.step = step_.load(std::memory_order_acquire);
    } while ((seq & 1) || seq != seq_.load(std::memory_order_relaxed));
    return p;
  }

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> clock_{0};
  std::atomic<uint64_t> segment_{0};
  std::atomic<float> step_{1.0f};
};

}  // namespace engine
