// A section that one thread passes through again and again (the audio thread's render) and that other
// threads wait to see the end of. The waiting side sleeps on the futex until the pass in progress ends,
// instead of polling at a fixed interval: a caller that waits for a render of a few microseconds is held
// up for those microseconds, not for a sleep's tick. The passing thread pays an atomic add at each edge
// and, only while someone waits, one futex wake.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "engine/base/futex.h"

namespace engine {

class PassGate {
 public:
  // [the passing thread] Never blocks. A full barrier: what a waiter stored before it looked at the gate
  // is seen by the pass that begins here, unless the waiter saw this pass in progress.
  void Enter() { count_.fetch_add(1, std::memory_order_seq_cst); }
  // [the passing thread] Never blocks, locks or allocates: an atomic add and, while a thread waits, one
  // futex wake.
  void Leave() {
    count_.fetch_add(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) FutexWake(count_, INT_MAX);
  }

  // [any other thread] Returns once the pass in progress at the call, if any, has ended: every pass
  // that begins later sees what the caller stored before the call. Blocks at most that pass's time.
  void WaitOutPass() const {
    // A read-modify-write rather than a fence and a load: the same full barrier against Enter's add
    // (both are in the count's one order), and one that ThreadSanitizer understands.
    const uint32_t seen = count_.fetch_add(0, std::memory_order_seq_cst);
    if ((seen & 1) == 0) return;
    // Counted as waiting before looking again: a Leave after this sees a waiter to wake, and one
    // before it changed the count, which makes the futex return at once.
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    while (count_.load(std::memory_order_seq_cst) == seen) FutexWait(count_, seen);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  // Odd while a pass is in progress. It wraps after 2^31 passes, keeping its parity; a waiter compares
  // it for equality only, within one pass.
  mutable std::atomic<uint32_t> count_{0};
  mutable std::atomic<uint32_t> waiters_{0};
};

}  // namespace engine
