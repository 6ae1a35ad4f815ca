// The links of a chained Ogg file: complete logical streams one after the other (recordings of internet
// radio are made like this), each starting with its own beginning-of-stream pages.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decode/byte_input.h"

namespace engine::decode {

struct OggLink {
  int64_t start = 0;  // byte range of the link's pages
  int64_t end = 0;
};

// [decode thread] Blocks on I/O. A file whose last intact page belongs to the stream of its first page is one
// link, found from two reads; otherwise the page headers are walked (one read each). A damaged page ends
// the walk: the rest belongs to the link before it.
std::vector<OggLink> FindOggLinks(ByteInput& input);

}  // namespace engine::decode
