// Where a stream's playback stands: the audio thread publishes the point it last mixed to, callers read
// it back and take off what the output has not yet played.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/base/seqlock.h"

namespace engine {

// One published point of a stream's playback.
struct PlayedPoint {
  uint64_t frames = 0;   // source position after the last mixed frame
  uint64_t clock = 0;    // engine clock after that frame
  uint64_t segment = 0;  // where the current run started (seek or restart target)
  float step = 1.0f;     // source frames per engine frame
  // Source frames it may play on from here after a block it filled whole: what its ring held once its
  // source had ended, else no bound of its own; none once it ran short, ended or stopped.
  uint32_t playsOn = 0;

  // [any thread] The source position being heard at engine clock `heardClock`: this point less the
  // frames still on their way to the listener, never before the run's start. A clock beyond this point
  // (an output that renders only what has come due, read between two renders) moves a stream that
  // `plays` on in real time, never past what it has left.
  uint64_t HeardAt(uint64_t heardClock, bool plays = false) const {
    if (clock <= heardClock) {
      if (!plays) return frames;
      const double on = static_cast<double>(heardClock - clock) * step;
      return frames + std::min<uint64_t>(playsOn, static_cast<uint64_t>(on));
    }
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
