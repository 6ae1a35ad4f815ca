// The futex calls that the engine's sleeping and waking types are built on: a 32-bit word one side
// changes and the other sleeps on while it holds a value, with no lock around either.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace engine {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// [any thread, the audio thread included] Never blocks, locks or allocates: one system call that wakes up
// to `count` threads sleeping on `word`.
inline void FutexWake(const std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
          0);
}

// [a sleeping thread] Sleeps while `word` holds `value`, until a wake or `deadline` (none: for good); may
// also return early, so callers look again. steady_clock is CLOCK_MONOTONIC, the clock of an absolute
// FUTEX_WAIT_BITSET deadline.
inline void FutexWait(const std::atomic<uint32_t>& word, uint32_t value,
                      const std::chrono::steady_clock::time_point* deadline = nullptr) {
  timespec at{};
  if (deadline) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
    at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, value,
          deadline ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

}  // namespace engine
