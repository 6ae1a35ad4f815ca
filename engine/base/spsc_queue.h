// Fixed-capacity queue of trivially copyable items from one producer to one consumer.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/base/frame_ring.h"
#include "engine/base/thread_roles.h"

namespace engine {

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
