// Lock-free single-producer single-consumer structures shared by the engine's threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/decode_doorbell.h"
#include "engine/core/thread_roles.h"

namespace engine {

inline constexpr size_t kCacheLine = 64;

// Interleaved frames of `channels` samples each, from one producer to one consumer. Indices grow
// without wrapping; the producer writes and the consumer reads contiguous regions in place.
template <typename Sample>
class FrameRing {
 public:
  // [any thread] Allocates; call before the ring is shared. The storage is `capacityFrames` rounded up
  // to a power of 2. The last `historyFrames` frames before the read index are never overwritten, so
  // that the consumer can look back at them; they come out of the capacity.
  void Allocate(uint32_t channels, uint32_t capacityFrames, uint32_t historyFrames = 0) {
    uint32_t cap = 1;
    while (cap < capacityFrames) cap <<= 1;
    channels_ = channels;
    capacity_ = cap - historyFrames;
    history_ = historyFrames;
    mask_ = cap - 1;
    data_.reset(new Sample[size_t{cap} * channels]);
  }
  uint32_t Capacity() const { return capacity_; }
  uint32_t History() const { return history_; }

  // [owner, before the ring is shared] Once fewer than `lowWater` frames are left to read, the consumer
  // asks for more through `doorbell`, once until a producer takes the request. Without a doorbell the
  // ring never asks (whoever fills it polls).
  void SetLowWater(uint32_t lowWater, DecodeDoorbell* doorbell) {
    lowWater_ = lowWater;
    doorbell_ = doorbell;
  }
  // [any thread] Never blocks. Asks for a producer now, whatever the fill (a start, a seek's flush).
  void RequestData() {
    request_.store(kAsked, std::memory_order_release);
    if (doorbell_) doorbell_->Ring();
  }
  // [producer] Never blocks. True once for each request; the request is gone afterwards.
  bool TakeRequest() {
    uint8_t asked = kAsked;
    return request_.compare_exchange_strong(asked, kNone, std::memory_order_acq_rel);
  }
  // [producer] Never blocks. The source has ended: the consumer stops asking until the next RequestData.
  void HoldRequests() {
    uint8_t none = kNone;
    request_.compare_exchange_strong(none, kHeld, std::memory_order_acq_rel);
  }

  // [any thread] Never blocks. Frames that can be written now (at least that many, for the producer).
  uint32_t Free() const { return FreeFrames(); }
  // [producer] Never blocks. Contiguous writable region (may be shorter than Free() at the wrap point).
  Sample* WriteRegion(uint32_t* frames) {
    const ThreadSide::Claim claim(producer_);
    const uint64_t w = write_.load(std::memory_order_relaxed);
    const uint32_t at = static_cast<uint32_t>(w & mask_);
    const uint32_t free = FreeFrames();
    *frames = free < mask_ + 1 - at ? free : mask_ + 1 - at;
    return data_.get() + size_t{at} * channels_;
  }
  // [producer] Never blocks. Publishes `frames` written into the region.
  void Commit(uint32_t frames) {
    const ThreadSide::Claim claim(producer_);
    write_.fetch_add(frames, std::memory_order_release);
  }

  // [consumer] Never blocks. Frames ready to read.
  uint32_t Available() const {
    const ThreadSide::Claim claim(consumer_);
    return AvailableFrames();
  }
  // [consumer] Never blocks. Contiguous readable region starting `skip` frames past the read index.
  const Sample* ReadRegion(uint32_t skip, uint32_t* frames) const {
    const ThreadSide::Claim claim(consumer_);
    const uint64_t r = read_.load(std::memory_order_relaxed) + skip;
    const uint32_t at = static_cast<uint32_t>(r & mask_);
    const uint32_t avail = AvailableFrames() - skip;
    *frames = avail < mask_ + 1 - at ? avail : mask_ + 1 - at;
    return data_.get() + size_t{at} * channels_;
  }
  // [consumer] Never blocks. The `frames` frames from `offset` frames past the read index (negative:
  // into the kept history) where they lie in one piece in memory, null where they wrap.
  const Sample* Span(int64_t offset, uint32_t frames) const {
    const ThreadSide::Claim claim(consumer_);
    const uint64_t r = read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(offset);
    const uint32_t at = static_cast<uint32_t>(r & mask_);
    return frames <= mask_ + 1 - at ? data_.get() + size_t{at} * channels_ : nullptr;
  }
  // [consumer] Never blocks. Copies `frames` frames from `offset` frames past the read index into
  // `out`. A negative offset reads the kept history, at most History() frames back; frames never
  // written there (after the start or a discard) hold whatever the memory held, so the caller tracks
  // how far back is valid.
  void Copy(int64_t offset, uint32_t frames, Sample* out) const {
    const ThreadSide::Claim claim(consumer_);
    uint64_t r = read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(offset);
    while (frames > 0) {
      const uint32_t at = static_cast<uint32_t>(r & mask_);
      const uint32_t n = frames < mask_ + 1 - at ? frames : mask_ + 1 - at;
      std::memcpy(out, data_.get() + size_t{at} * channels_, sizeof(Sample) * n * channels_);
      out += size_t{n} * channels_;
      r += n;
      frames -= n;
    }
  }
  // [consumer] Never blocks; may ring the doorbell.
  void Consume(uint32_t frames) {
    const ThreadSide::Claim claim(consumer_);
    read_.fetch_add(frames, std::memory_order_release);
    AskIfLow();
  }
  // [consumer] Never blocks. Rings the doorbell when the ring is below its low-water mark and no request
  // is out: also for a ring that ran dry, which sees no more consumption to ask from.
  void AskIfLow() {
    if (!doorbell_ || AvailableFrames() >= lowWater_ || request_.load(std::memory_order_relaxed) != kNone)
      return;
    uint8_t none = kNone;
    if (request_.compare_exchange_strong(none, kAsked, std::memory_order_acq_rel)) doorbell_->Ring();
  }
  // [consumer] Never blocks. Drops everything written so far (the producer is parked while a flush is
  // pending).
  void DiscardAll() {
    const ThreadSide::Claim claim(consumer_);
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
  }

 private:
  uint32_t FreeFrames() const {
    return capacity_ - static_cast<uint32_t>(write_.load(std::memory_order_relaxed) -
                                             read_.load(std::memory_order_acquire));
  }
  uint32_t AvailableFrames() const {
    return static_cast<uint32_t>(write_.load(std::memory_order_acquire) -
                                 read_.load(std::memory_order_relaxed));
  }

  std::unique_ptr<Sample[]> data_;
  uint32_t channels_ = 0;
  uint32_t capacity_ = 0;  // frames the producer may have ahead of the consumer
  uint32_t history_ = 0;
  uint32_t mask_ = 0;  // storage frames - 1
  uint32_t lowWater_ = 0;
  DecodeDoorbell* doorbell_ = nullptr;
  // Every kAsked has a ring of the doorbell of its own still unanswered, so no request is left behind.
  static constexpr uint8_t kNone = 0, kAsked = 1, kHeld = 2;
  std::atomic<uint8_t> request_{kNone};
  [[no_unique_address]] mutable ThreadSide producer_;
  alignas(kCacheLine) std::atomic<uint64_t> write_{0};
  [[no_unique_address]] mutable ThreadSide consumer_;
  alignas(kCacheLine) std::atomic<uint64_t> read_{0};
};

// A stream's decoded float frames, from its source's holder (a decode worker, or a caller priming it,
// serialised by the stream's source lock) to the audio thread.
using SampleRing = FrameRing<float>;

// Fixed-capacity queue of trivially copyable items, from one producer to one consumer.
template <typename T, uint32_t Capacity>
class SpscQueue {
  static_assert((Capacity & (Capacity - 1)) == 0);

 public:
  // [producer] Never blocks. False when full.
  bool Push(const T& item) {
    const ThreadSide::Claim claim(producer_);
    const uint64_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= Capacity) return false;
    items_[w & (Capacity - 1)] = item;
    write_.store(w + 1, std::memory_order_release);
    return true;
  }
  // [consumer] Never blocks. False when empty.
  bool Pop(T* item) {
    const ThreadSide::Claim claim(consumer_);
    const uint64_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    *item = items_[r & (Capacity - 1)];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }

 private:
  T items_[Capacity];
  [[no_unique_address]] ThreadSide producer_;
  alignas(kCacheLine) std::atomic<uint64_t> write_{0};
  [[no_unique_address]] ThreadSide consumer_;
  alignas(kCacheLine) std::atomic<uint64_t> read_{0};
};

}  // namespace engine
