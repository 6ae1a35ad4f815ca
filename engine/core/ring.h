// Lock-free single-producer single-consumer structures shared by the engine's threads.
#pragma once

#include <algorithm>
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
  // [any thread, before the ring is shared] Never allocates. Frames of `channels` samples; the last
  // `historyFrames` frames before the read index are never overwritten, so that the consumer can look
  // back at them (they come out of the capacity). No storage until the producer reserves some.
  void Configure(uint32_t channels, uint32_t historyFrames = 0) {
    channels_ = channels;
    history_ = historyFrames;
  }
  // [any thread] Allocates; call before the ring is shared. Configure, then storage for
  // `capacityFrames` rounded up to a power of 2.
  void Allocate(uint32_t channels, uint32_t capacityFrames, uint32_t historyFrames = 0) {
    Configure(channels, historyFrames);
    Reserve(capacityFrames);
  }
  // [producer] Allocates when the storage is smaller than `frames` (rounded up to a power of 2): what
  // the ring holds, the history included, moves along, and the consumer reads the new storage from its
  // next Available() on. The old storage lives until the consumer has let go of it, so a ring grows at
  // most once between two of the consumer's looks. Returns whether the storage holds `frames` now.
  bool Reserve(uint32_t frames) {
    const ThreadSide::Claim claim(producer_);
    if (retired_ && pending_.load(std::memory_order_acquire) == nullptr) retired_.reset();
    uint32_t size = 1;
    while (size < frames || size <= history_) size <<= 1;
    if (data_ && size <= mask_ + 1) return true;
    if (retired_) return false;  // the consumer has not switched to the last growth yet
    std::unique_ptr<Sample[]> grown(new Sample[size_t{size} * channels_]);
    const uint32_t newMask = size - 1;
    if (data_) {
      // Every frame the old storage holds, at its index in the new one: the unread frames and the
      // consumer's history, whichever it turns out to be when the consumer switches.
      const uint64_t w = write_.load(std::memory_order_relaxed);
      const uint32_t oldSize = mask_ + 1;
      const uint64_t from = w > oldSize ? w - oldSize : 0;
      for (uint64_t i = from; i < w;) {
        const uint32_t at = static_cast<uint32_t>(i & mask_), to = static_cast<uint32_t>(i & newMask);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(w - i, oldSize - at));
        n = std::min(n, size - to);
        std::memcpy(grown.get() + size_t{to} * channels_, data_.get() + size_t{at} * channels_,
                    sizeof(Sample) * n * channels_);
        i += n;
      }
    }
    retired_ = std::move(data_);
    data_ = std::move(grown);
    mask_ = newMask;
    capacity_ = size - history_;
    pendingMask_ = newMask;
    pendingLowWater_ = capacity_ / 2;
    // Published before any frame written into the new storage: a consumer that sees such a frame
    // through write_ sees the new storage too.
    pending_.store(data_.get(), std::memory_order_release);
    return true;
  }
  // [producer] Frames the producer may have ahead of the consumer; 0 before any storage.
  uint32_t Capacity() const { return capacity_; }
  uint32_t History() const { return history_; }

  // [owner, before the ring is shared] Once fewer than half the capacity is left to read, the consumer
  // asks for more through `doorbell`, once until a producer takes the request. Without a doorbell the
  // ring never asks (whoever fills it polls).
  void SetDoorbell(DecodeDoorbell* doorbell) { doorbell_ = doorbell; }
  // [any thread] Never blocks. Asks for a producer now, whatever the fill (a start, a seek's flush).
  void RequestData() {
    request_.store(kAsked, std::memory_order_release);
    if (doorbell_) doorbell_->Ring();
  }
  // [producer] Never blocks. True once for each request; the request is gone afterwards.
  bool TakeRequest() {
    if (request_.load(std::memory_order_relaxed) != kAsked) return false;  // a read, not a locked write
    uint8_t asked = kAsked;
    return request_.compare_exchange_strong(asked, kNone, std::memory_order_acq_rel);
  }
  // [producer] Never blocks. The source has ended: the consumer stops asking until the next RequestData.
  void HoldRequests() {
    uint8_t none = kNone;
    request_.compare_exchange_strong(none, kHeld, std::memory_order_acq_rel);
  }

  // [producer] Never blocks. Frames that can be written now.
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

  // [consumer] Never blocks. Frames ready to read; switches to storage the producer has grown into, so
  // the consumer calls it before it reads frames.
  uint32_t Available() {
    const ThreadSide::Claim claim(consumer_);
    // write_ first: a frame written into grown storage is seen only with that storage's publication.
    const uint64_t w = write_.load(std::memory_order_acquire);
    if (const Sample* grown = pending_.load(std::memory_order_acquire)) {
      cdata_ = grown;
      cmask_ = pendingMask_;
      lowWater_ = pendingLowWater_;
      pending_.store(nullptr, std::memory_order_release);  // the producer may free the old storage now
    }
    return static_cast<uint32_t>(w - read_.load(std::memory_order_relaxed));
  }
  // [consumer] Never blocks. Contiguous readable region starting `skip` frames past the read index.
  const Sample* ReadRegion(uint32_t skip, uint32_t* frames) const {
    const ThreadSide::Claim claim(consumer_);
    const uint64_t r = read_.load(std::memory_order_relaxed) + skip;
    const uint32_t at = static_cast<uint32_t>(r & cmask_);
    const uint32_t avail = AvailableFrames() - skip;
    *frames = avail < cmask_ + 1 - at ? avail : cmask_ + 1 - at;
    return cdata_ + size_t{at} * channels_;
  }
  // [consumer] Never blocks. The `frames` frames from `offset` frames past the read index (negative:
  // into the kept history) where they lie in one piece in memory, null where they wrap.
  const Sample* Span(int64_t offset, uint32_t frames) const {
    const ThreadSide::Claim claim(consumer_);
    const uint64_t r = read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(offset);
    const uint32_t at = static_cast<uint32_t>(r & cmask_);
    return frames <= cmask_ + 1 - at ? cdata_ + size_t{at} * channels_ : nullptr;
  }
  // [consumer] Never blocks. Copies `frames` frames from `offset` frames past the read index into
  // `out`. A negative offset reads the kept history, at most History() frames back; frames never
  // written there (after the start or a discard) hold whatever the memory held, so the caller tracks
  // how far back is valid.
  void Copy(int64_t offset, uint32_t frames, Sample* out) const {
    const ThreadSide::Claim claim(consumer_);
    uint64_t r = read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(offset);
    while (frames > 0) {
      const uint32_t at = static_cast<uint32_t>(r & cmask_);
      const uint32_t n = frames < cmask_ + 1 - at ? frames : cmask_ + 1 - at;
      std::memcpy(out, cdata_ + size_t{at} * channels_, sizeof(Sample) * n * channels_);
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

  uint32_t channels_ = 0;
  uint32_t history_ = 0;
  DecodeDoorbell* doorbell_ = nullptr;
  // Producer side: the storage written into, and the one it grew out of until the consumer lets go.
  std::unique_ptr<Sample[]> data_;
  std::unique_ptr<Sample[]> retired_;
  uint32_t capacity_ = 0;  // frames the producer may have ahead of the consumer
  uint32_t mask_ = 0;      // storage frames - 1
  // Producer -> consumer: grown storage, its mask and low-water mark, written before pending_ is set.
  std::atomic<const Sample*> pending_{nullptr};
  uint32_t pendingMask_ = 0;
  uint32_t pendingLowWater_ = 0;
  // Consumer side: the storage read from.
  const Sample* cdata_ = nullptr;
  uint32_t cmask_ = 0;
  uint32_t lowWater_ = 0;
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
