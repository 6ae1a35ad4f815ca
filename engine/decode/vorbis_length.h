// The length of an Ogg Vorbis stream read from a few pages at each end, reckoned as the reference library
// reckons it: the last page's granule less the stream's start (the first audio page's granule less what
// that page's packets decode to). The library's own open finds the same figures by parsing the last
// 64 KiB of the file page by page, a cost that a long file pays at every open.
#pragma once

#include <vorbis/codec.h>

#include <cstdint>

#include "engine/decode/byte_input.h"

namespace engine::decode {

struct VorbisLength {
  int64_t frames = 0;
  int64_t audioStart = 0;  // byte offset of the first audio page
};

// [decode thread] Blocks on I/O: the header pages, the first audio pages and the file's last few
// kilobytes. `serial` is the stream whose identification header `info` holds. False when the pages are
// not plain enough to be sure (a damaged or missing page, another stream between the headers and the
// first audio page, audio on a header page, a last page that ends no packet): the library's own search
// decides then.
bool ReadVorbisLength(ByteInput& input, uint32_t serial, vorbis_info* info, VorbisLength* length);

}  // namespace engine::decode
