// Ogg pages read straight from the bytes: their headers, their checksum, and the last page of a stream
// searched back from the end. The one reader of the page layout, for the link walk and the length reads
// of the Ogg codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/decode/byte_input.h"

namespace engine::decode {

inline constexpr size_t kOggHeaderBytes = 27;  // before the segment table
inline constexpr uint8_t kOggContinued = 0x01;
inline constexpr uint8_t kOggBeginOfStream = 0x02;
// The largest page: a full header and segment table and 255 segments of 255 bytes.
inline constexpr int64_t kOggMaxPageBytes = kOggHeaderBytes + 255 + 255 * 255;

struct OggPage {
  int64_t offset = 0;  // of the capture pattern, in the input
  uint8_t flags = 0;
  int64_t granule = -1;  // -1 when no packet ends on the page
  uint32_t serial = 0;
  uint32_t sequence = 0;
  uint8_t segments = 0;
  const uint8_t* lacing = nullptr;  // the segment table, in the bytes the header was parsed from
  size_t bodyBytes = 0;
  size_t HeaderBytes() const { return kOggHeaderBytes + segments; }
  size_t Bytes() const { return HeaderBytes() + bodyBytes; }
};

// [any thread] Pure function. The page header at `p` (of `available` bytes), its segment table included;
// false when `p` holds no header of a known version or the table is cut short.
bool ParseOggPageHeader(const uint8_t* p, size_t available, OggPage* page);

// [any thread] Pure function. Whether the whole page at `p` (`bytes` long) carries its own checksum.
bool OggPageIntact(const uint8_t* p, size_t bytes);

// [decode thread] Blocks on I/O: one read. The header and segment table of the page at `offset` into
// `bytes`, its checksum unchecked; false when no page starts there or the input ends inside it.
bool ReadOggPageHeader(ByteInput& input, int64_t offset, OggPage* page, std::vector<uint8_t>* bytes);

// [decode thread] Blocks on I/O: two reads. The whole page at `offset` into `bytes` (its lacing points
// there); false when no page starts there, the input ends inside it, or its checksum fails.
bool ReadOggPage(ByteInput& input, int64_t offset, OggPage* page, std::vector<uint8_t>* bytes);

// [decode thread] Blocks on I/O: a read or two. The last whole page of stream `serial` (of any stream
// when `serial` is null), with its checksum `checked` or not, searched back from the end: in the last
// 8 KiB, where the pages of real files end, and else about 64 KiB back. False when there is none that far
// back; `bytes` holds the page.
bool FindLastOggPage(ByteInput& input, const uint32_t* serial, bool checked, OggPage* page,
                     std::vector<uint8_t>* bytes);

}  // namespace engine::decode
