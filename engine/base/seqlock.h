// A value written by one thread and read by any number without locks: readers retry while a write is
// in progress, so they always see one write whole. Each word is an atomic of its own, so a reader
// racing a write reads torn words only to throw them away.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace engine {

template <typename T>
class SeqLock {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SeqLock() { Write(T{}); }
  explicit SeqLock(const T& value) { Write(value); }

  // [the one writer] Never blocks.
  void Write(const T& value) {
    uint64_t words[kWords] = {};
    std::memcpy(words, &value, sizeof(T));
    const uint32_t seq = seq_.load(std::memory_order_relaxed);
    seq_.store(seq + 1, std::memory_order_relaxed);
    // Release on each word: a reader that sees any of them sees the odd count too, and retries.
    for (size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_release);
    seq_.store(seq + 2, std::memory_order_release);
  }

  // [any thread] Never blocks; retries while the writer is writing.
  T Read() const {
    uint64_t words[kWords];
    uint32_t seq;
    do {
      seq = seq_.load(std::memory_order_acquire);
      for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_acquire);
    } while ((seq & 1) || seq != seq_.load(std::memory_order_relaxed));
    T value;
    std::memcpy(&value, words, sizeof(T));
    return value;
  }

 private:
  static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint64_t> words_[kWords];
};

}  // namespace engine
