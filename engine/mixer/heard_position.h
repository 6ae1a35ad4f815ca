// Where a stream's playback stands: the audio thread publishes the point it last mixed to, callers read
// it back and take off what the output has not yet played.
#pragma once

#include <cstdint>

#include "engine/base/seqlock.h"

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

// A stream's PlayedPoint: one writer (the audio thread), any number of readers.
class HeardPosition {
 public:
  // [audio thread] Never blocks.
  void Publish(const PlayedPoint& point) { point_.Write(point); }
  // [any thread] Never blocks; retries while the audio thread is publishing.
  PlayedPoint Read() const { return point_.Read(); }

 private:
  SeqLock<PlayedPoint> point_;
};

}  // namespace engine
