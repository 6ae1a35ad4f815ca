// Lock-free single-producer/single-consumer structures shared by the engine's threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace engine {

inline constexpr size_t kCacheLine = 64;

// Interleaved float frames from one producer (decode thread or a priming caller, serialised by the
// stream's producer mutex) to one consumer (the audio thread). Indices grow without wrapping.
class SampleRing {
 public:
  // [any thread] Allocates; call before the ring is shared.
  void Allocate(uint32_t channels, uint32_t capacityFrames) {
    uint32_t cap = 1;
    while (cap < capacityFrames) cap <<= 1;
    channels_ = channels;
    capacity_ = cap;
    data_.reset(new float[size_t{cap} * channels]);
  }
  uint32_t Channels() const { return channels_; }
  uint32_t Capacity() const { return capacity_; }

  // [producer] Frames that can be written now.
  uint32_t Free() const {
    return capacity_ - static_cast<uint32_t>(write_.load(std::memory_order_relaxed) -
                                             read_.load(std::memory_order_acquire));
  }
  // [producer] Contiguous writable region (may be shorter than Free() at the wrap point).
  float* WriteRegion(uint32_t* frames) {
    const uint64_t w = write_.load(std::memory_order_relaxed);
    const uint32_t at = static_cast<uint32_t>(w & (capacity_ - 1));
    const uint32_t free = Free();
    *frames = free < capacity_ - at ? free : capacity_ - at;
    return data_.get() + size_t{at} * channels_;
  }
  // [producer] Publishes `frames` written into the region.
  void Commit(uint32_t frames) { write_.fetch_add(frames, std::memory_order_release); }

  // [consumer] Frames ready to read.
  uint32_t Available() const {
    return static_cast<uint32_t>(write_.load(std::memory_order_acquire) -
                                 read_.load(std::memory_order_relaxed));
  }
  // [consumer] Contiguous readable region starting `skip` frames past the read index.
  const float* ReadRegion(uint32_t skip, uint32_t* frames) const {
    const uint64_t r = read_.load(std::memory_order_relaxed) + skip;
    const uint32_t at = static_cast<uint32_t>(r & (capacity_ - 1));
    const uint32_t avail = Available() - skip;
    *frames = avail < capacity_ - at ? avail : capacity_ - at;
    return data_.get() + size_t{at} * channels_;
  }
  // [consumer]
  void Consume(uint32_t frames) { read_.fetch_add(frames, std::memory_order_release); }
  // [consumer] Drops everything written so far (the producer is parked while a flush is pending).
  void DiscardAll() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::unique_ptr<float[]> data_;
  uint32_t channels_ = 0;
  uint32_t capacity_ = 0;
  alignas(kCacheLine) std::atomic<uint64_t> write_{0};
  alignas(kCacheLine) std::atomic<uint64_t> read_{0};
};

// Fixed-capacity queue of trivially copyable items. One producer thread at a time (callers serialise
// through the engine lock), one consumer.
template <typename T, uint32_t Capacity>
class SpscQueue {
  static_assert((Capacity & (Capacity - 1)) == 0);

 public:
  // [producer] False when full.
  bool Push(const T& item) {
    const uint64_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= Capacity) return false;
    items_[w & (Capacity - 1)] = item;
    write_.store(w + 1, std::memory_order_release);
    return true;
  }
  // [consumer] False when empty.
  bool Pop(T* item) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    *item = items_[r & (Capacity - 1)];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }

 private:
  T items_[Capacity];
  alignas(kCacheLine) std::atomic<uint64_t> write_{0};
  alignas(kCacheLine) std::atomic<uint64_t> read_{0};
};

}  // namespace engine
