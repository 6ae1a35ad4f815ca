// The 128-byte ID3v1 (and v1.1) tag at the very end of a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/tags/tag_set.h"

namespace engine {

inline constexpr size_t kId3v1Bytes = 128;

// [any thread] Pure function. False when `bytes` (kId3v1Bytes of them) is not an ID3v1 tag. Text is
// Latin-1, given back as UTF-8 without the padding; the genre is its number, the v1.1 track its number.
bool ParseId3v1(const uint8_t* bytes, TagSet* tags);

}  // namespace engine
