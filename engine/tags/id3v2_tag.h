// ID3v2 tags (versions 2.2, 2.3 and 2.4): before MPEG audio (and now and then FLAC), and in a chunk of
// their own in WAV and AIFF files. Read by our own code, so that every container reads them alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/tags/tag_set.h"
#include "engine/tags/tag_source.h"

namespace engine {

// [any thread] Pure function. The text fields of the tag at `bytes`, which holds the tag or its start (a
// tag cut short gives the frames that fit). Unsynchronisation is undone (the whole tag in 2.3, each frame
// in 2.4); every text is handed out as valid UTF-8 whatever its encoding. Empty fields where it has none,
// and all of them when `bytes` is no tag or a version this reader does not know.
TagSet ReadId3v2(const uint8_t* bytes, size_t size);

// [decode worker] Blocks on I/O. The tags one after the other at the start of a source of `size` bytes:
// each field from the first tag that has it. Reads at most a few megabytes of each tag, which is where
// text frames are; the pictures that make a tag large come after them.
TagSet ReadLeadingId3v2(int64_t size, const ReadBytesAt& readAt);

}  // namespace engine
