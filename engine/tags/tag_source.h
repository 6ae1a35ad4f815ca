// How the tag readers that look into a file get its bytes, without knowing where they come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace engine {

// Reads `bytes` bytes at offset `at` of the source into `into`; gives the bytes read, negative on failure.
using ReadBytesAt = std::function<int64_t(int64_t at, void* into, size_t bytes)>;

}  // namespace engine
