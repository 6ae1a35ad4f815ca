// A stream's transport: its run state (stopped, playing, paused) and the epoch of the last change, in
// one atomic word. Callers change the run state, each change in a new epoch; the audio thread may only
// stop a stream (it ended, or a fade out finished) and only within the epoch it saw, so a Play issued
// meanwhile always wins.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

enum class Run : uint32_t { Stopped = 0, Playing = 1, Paused = 3 };

// One reading of the transport, kept by the audio thread to stop the stream later in the same epoch.
class TransportSeen {
 public:
  TransportSeen() = default;
  Run run() const { return static_cast<Run>(word_ & kRunMask); }

 private:
  friend class Transport;
  static constexpr uint32_t kRunMask = 3;
  explicit TransportSeen(uint32_t word) : word_(word) {}
  uint32_t word_ = 0;
};

class Transport {
 public:
  // [any thread] Never blocks.
  Run Current() const { return Seen().run(); }
  TransportSeen Seen() const { return TransportSeen(word_.load(std::memory_order_acquire)); }

  // [caller threads] Never blocks. Sets the run state in a new epoch: an end the audio thread noticed in
  // an older epoch is dropped.
  void Set(Run run) {
    uint32_t old = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(old, Next(old, run), std::memory_order_acq_rel)) {
    }
  }

  // [audio thread] Never blocks. Stops the stream unless a caller changed its transport since `seen`;
  // true when it stopped it.
  bool StopIfUnchanged(TransportSeen seen) {
    uint32_t expected = seen.word_;
    return word_.compare_exchange_strong(
        expected, (seen.word_ & ~TransportSeen::kRunMask) | static_cast<uint32_t>(Run::Stopped));
  }

 private:
  static uint32_t Next(uint32_t word, Run run) {
    return (((word >> 2) + 1) << 2) | static_cast<uint32_t>(run);
  }

  std::atomic<uint32_t> word_{static_cast<uint32_t>(Run::Stopped)};
};

}  // namespace engine
