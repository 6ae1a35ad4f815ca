// The tags that follow the audio at the end of a file: an APEv2 tag, an ID3v1 tag, or both (APE first).
// They are read by the engine itself for every format, and hidden from the decoding libraries, whose
// frame scans could otherwise take tag bytes for audio.
#pragma once

#include <cstdint>

#include "engine/tags/tag_set.h"
#include "engine/tags/tag_source.h"

namespace engine {

struct TrailingTags {
  int64_t audioEnd = 0;  // where the first of the tags starts: the source's size when it has none
  TagSet apev2;
  TagSet id3v1;
};

// [decode worker] Blocks on I/O: reads a few hundred bytes from the end of a source of `size` bytes, and
// the APE tag's items.
TrailingTags ReadTrailingTags(int64_t size, const ReadBytesAt& readAt);

}  // namespace engine
