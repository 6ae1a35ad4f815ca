// The consumer of a ring asking its producer for more: one request out at a time, announced by a ring of
// a doorbell, so that sleeping producers wake when asked and never for nothing. The consumer's requests
// ring when it flushes the doorbell, once for all it made in the meantime.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/base/doorbell.h"

namespace engine {

class RefillRequest {
 public:
  // [owner, before the request is shared] Without a doorbell nothing is ever asked (whoever fills the
  // ring polls).
  void SetDoorbell(Doorbell* doorbell) { doorbell_ = doorbell; }

  // [any thread] Never blocks. Asks now, whatever the fill (a start, a seek's flush), and lifts a hold.
  void Ask() {
    state_.store(kAsked, std::memory_order_release);
    if (doorbell_) doorbell_->Ring();
  }
  // [any thread] Never blocks. Leaves the asking to the consumer's next look, whatever the fill then: a
  // ring that holds only its first part (a first play's) is refilled before its first long render
  // drains it, and whoever made it rings nobody.
  void AskAtNextLook() {
    uint8_t none = kNone;
    state_.compare_exchange_strong(none, kDue, std::memory_order_acq_rel);
  }
  // [consumer] Never blocks. Asks when fewer than `lowWater` frames are left to read (or a request is
  // due) and no request is out or held: also for a ring that ran dry, which sees no more consumption.
  // The doorbell rings at the consumer's next Flush of it.
  void AskIfLow(uint32_t available, uint32_t lowWater) {
    if (!doorbell_) return;
    uint8_t state = state_.load(std::memory_order_relaxed);
    if (state != kDue && (state != kNone || available >= lowWater)) return;
    if (state_.compare_exchange_strong(state, kAsked, std::memory_order_acq_rel)) doorbell_->RingLater();
  }

  // [producer] Never blocks. Whether a request is out (a read, no write).
  bool Asked() const { return state_.load(std::memory_order_acquire) == kAsked; }
  // [producer] Never blocks. True once for each request; the request is gone afterwards.
  bool Take() {
    if (state_.load(std::memory_order_relaxed) != kAsked) return false;  // a read, not a locked write
    uint8_t asked = kAsked;
    return state_.compare_exchange_strong(asked, kNone, std::memory_order_acq_rel);
  }
  // [producer] Never blocks. The source has ended: the consumer stops asking until the next Ask.
  void Hold() {
    uint8_t state = state_.load(std::memory_order_relaxed);
    while ((state == kNone || state == kDue) &&
           !state_.compare_exchange_weak(state, kHeld, std::memory_order_acq_rel)) {
    }
  }

 private:
  static constexpr uint8_t kNone = 0, kAsked = 1, kHeld = 2, kDue = 3;
  std::atomic<uint8_t> state_{kNone};
  Doorbell* doorbell_ = nullptr;
};

}  // namespace engine
