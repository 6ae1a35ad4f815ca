// A counted wake-up from any thread, the audio thread included, to threads that sleep until there is
// work. A sleeper wakes once per ring and never on its own; a ring stands for one piece of work or more
// (the audio thread rings once for everything one render asked for).
// Built on the futex directly, because the standard semaphore spins and yields the processor a few times
// before it sleeps, which on an idle engine is a wake-up with nothing to do at every ring.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/base/futex.h"

namespace engine {

class Doorbell {
 public:
  // [any thread, the audio thread included] Never blocks, locks or allocates: an atomic add and, when a
  // thread sleeps, one futex wake.
  void Ring(uint32_t times = 1) {
    if (times == 0) return;
    rings_.fetch_add(times, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) FutexWake(rings_, static_cast<int>(times));
  }

  // [one thread, the audio thread] Never blocks, locks or allocates. A ring to make at the next Flush,
  // so that the many requests of one render (streams that all run low together) wake a sleeper once
  // instead of once each: every wake-up of a sleeper costs more than serving a request in memory.
  void RingLater() { later_ = true; }
  // [the thread that calls RingLater] Never blocks: one Ring for everything since the last Flush.
  void Flush() {
    if (!later_) return;
    later_ = false;
    Ring();
  }

  // [the sleeping threads] Blocks until the bell has rung once more than it has been answered, then
  // answers that ring.
  void Wait() {
    for (;;) {
      uint32_t rings = rings_.load(std::memory_order_acquire);
      while (rings > 0) {
        if (rings_.compare_exchange_weak(rings, rings - 1, std::memory_order_acq_rel)) return;
      }
      // Counted as asleep before looking again: a ring after this sees a sleeper to wake, and one before
      // it leaves a count that makes the futex return at once.
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (rings_.load(std::memory_order_seq_cst) == 0) FutexWait(rings_, 0);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  // [any thread] Never blocks. Rings not yet answered.
  uint32_t Pending() const { return rings_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> rings_{0};
  std::atomic<uint32_t> sleepers_{0};
  bool later_ = false;  // only the thread that rings later touches it
};

}  // namespace engine
