// Asking the processor to bring memory towards its caches ahead of a read: a hint that reads nothing,
// never faults and changes no result, so it may name memory that is not (or no longer) there.
#pragma once

#include <cstddef>

namespace engine {

inline constexpr size_t kPrefetchLine = 64;

// [any thread] Never blocks: one hint per cache line of the `bytes` bytes at `from`.
inline void PrefetchBytes(const void* from, size_t bytes) {
  const auto* at = static_cast<const char*>(from);
  for (const char* end = at + bytes; at < end; at += kPrefetchLine) __builtin_prefetch(at, 0, 2);
}

}  // namespace engine
