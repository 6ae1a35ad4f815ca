// The mixer clock and when it last moved, to tell which engine frame the listener hears right now. The
// clock moves in jumps of one device buffer (1024 frames, 23 ms, through SDL) or of one period of the
// silent output, which renders what has come due, while the sound leaves the speaker smoothly in
// between; readers take the clock at the last render and move it on by the time passed since, so a
// position read between two renders is as true as one read just after one.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/base/seqlock.h"

namespace engine {

class RenderedClock {
 public:
  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // [audio thread] Never blocks. `rendered` frames have been rendered in all, the last just now.
  void Rendered(uint64_t rendered, int64_t nowNs) { last_.Write({rendered, nowNs}); }

  // [any thread] Never blocks. The frame heard at `nowNs`, when the last rendered frame reaches the
  // listener `latency` frames after its render at `rate`, and an output that renders only what has come
  // due runs up to `lag` frames behind real time. Never further ahead of what was rendered than that
  // lag, and never behind an earlier answer (renders come with jitter; a position read twice must not
  // step back).
  uint64_t Heard(int64_t nowNs, uint32_t latency, uint32_t rate, uint32_t lag = 0) const {
    const auto [rendered, at] = last_.Read();
    // A second after the last render everything rendered has been heard, whatever the latency (and
    // the product below stays far from overflowing).
    const int64_t elapsed = nowNs - at;
    const uint64_t reach = uint64_t{latency} + lag;
    const uint64_t since = elapsed <= 0 ? 0
                           : elapsed >= 1'000'000'000
                               ? reach
                               : std::min(reach, static_cast<uint64_t>(elapsed) * rate / 1'000'000'000u);
    const uint64_t heard = rendered + since > latency ? rendered + since - latency : 0;
    uint64_t last = lastHeard_.load(std::memory_order_relaxed);
    while (heard > last && !lastHeard_.compare_exchange_weak(last, heard, std::memory_order_relaxed)) {
    }
    return std::max(heard, last);
  }

 private:
  struct Render {
    uint64_t rendered = 0;
    int64_t atNs = 0;
  };
  SeqLock<Render> last_;
  mutable std::atomic<uint64_t> lastHeard_{0};
};

}  // namespace engine
