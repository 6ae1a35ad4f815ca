/*
 * Parses, checks and locates Ogg pages in memory or in an input. ParseOggPageHeader does the
 * parsing for the functions that read from an input; ReadOggPage then verifies the checksum,
 * ReadOggPageHeader does not, and FindLastOggPage does so on request. A page's lacing points into
 * the buffer it was parsed from, so that buffer must outlive it and not be resized meanwhile.
 */
#include "engine/decode/ogg_pages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/base/bytes.h"

namespace engine::decode {
namespace {

// Ogg's CRC-32: polynomial 0x04C11DB7, most significant bit first, no reflection, no final inversion.
// Eight tables, so that eight bytes cost eight independent lookups (a page of 4 KiB is checked in about a
// microsecond, where a byte at a time takes four).
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables kCrcTables = [] {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    tables[0][i] = crc;
  }
  // Entry i of table k is the checksum of byte i followed by k zero bytes, so each later table is
  // the one before it advanced by one zero byte.
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t before = tables[k - 1][i];
      tables[k][i] = (before << 8) ^ tables[0][before >> 24];
    }
  }
  return tables;
}();

uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
  const CrcTables& t = kCrcTables;
  for (; n >= 8; p += 8, n -= 8) {
    // The running value overlaps only the first four bytes. The first byte has seven more behind
    // it in the block and so takes table 7; the eighth takes table 0.
    const uint32_t a = crc ^ base::Be32(p);
    const uint32_t b = base::Be32(p + 4);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
          t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
  }
  for (; n > 0; ++p, --n) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
  return crc;
}

constexpr size_t kChecksumAt = 22;

}  // namespace

bool ParseOggPageHeader(const uint8_t* p, size_t available, OggPage* page) {
  if (available < kOggHeaderBytes || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return false;
  const uint8_t segments = p[26];
  if (available < kOggHeaderBytes + segments) return false;
  page->flags = p[5];
  page->granule = static_cast<int64_t>(base::Le64(p + 6));
  page->serial = base::Le32(p + 14);
  page->sequence = base::Le32(p + 18);
  page->segments = segments;
  page->lacing = p + kOggHeaderBytes;
  page->bodyBytes = 0;
  // Two lacing values of 255 and 10 give a body of 265 bytes and a page of 27 + 2 + 265 = 294.
  for (size_t i = 0; i < segments; ++i) page->bodyBytes += page->lacing[i];
  return true;
}

bool OggPageIntact(const uint8_t* p, size_t bytes) {
  if (bytes < kOggHeaderBytes) return false;
  static constexpr uint8_t kZeros[4] = {};
  uint32_t crc = Crc(0, p, kChecksumAt);
  // The checksum is computed with its own field set to zero, so four zeros stand in for bytes 22
  // to 25.
  crc = Crc(crc, kZeros, sizeof kZeros);
  crc = Crc(crc, p + kChecksumAt + 4, bytes - kChecksumAt - 4);
  return crc == base::Le32(p + kChecksumAt);
}

bool ReadOggPageHeader(ByteInput& input, int64_t offset, OggPage* page, std::vector<uint8_t>* bytes) {
  const int64_t left = input.Size() - offset;
  if (offset < 0 || left < static_cast<int64_t>(kOggHeaderBytes)) return false;
  // Sized before parsing, since the lacing will point into it; near the end of the input only the
  // bytes left are asked for.
  bytes->resize(static_cast<size_t>(std::min<int64_t>(left, kOggHeaderBytes + 255)));
  if (input.ReadAt(offset, bytes->data(), bytes->size()) != static_cast<int64_t>(bytes->size()) ||
      !ParseOggPageHeader(bytes->data(), bytes->size(), page) || static_cast<int64_t>(page->Bytes()) > left) {
    return false;
  }
  page->offset = offset;
  return true;
}

bool ReadOggPage(ByteInput& input, int64_t offset, OggPage* page, std::vector<uint8_t>* bytes) {
  const int64_t left = input.Size() - offset;
  if (offset < 0 || left < static_cast<int64_t>(kOggHeaderBytes)) return false;
  // The longest header first: most pages then need one more read, for the rest of their body.
  const size_t first = static_cast<size_t>(std::min<int64_t>(left, kOggHeaderBytes + 255));
  bytes->resize(first);
  if (input.ReadAt(offset, bytes->data(), first) != static_cast<int64_t>(first) ||
      !ParseOggPageHeader(bytes->data(), first, page) || static_cast<int64_t>(page->Bytes()) > left) {
    return false;
  }
  const size_t whole = page->Bytes();
  // Grows for the rest of the body or drops what follows a shorter page: a 294-byte page needs 12
  // more bytes after the first 282.
  bytes->resize(whole);
  if (whole > first && input.ReadAt(offset + static_cast<int64_t>(first), bytes->data() + first,
                                    whole - first) != static_cast<int64_t>(whole - first)) {
    return false;
  }
  page->offset = offset;
  // The resize may have moved the buffer and left the parsed pointer stale.
  page->lacing = bytes->data() + kOggHeaderBytes;
  return OggPageIntact(bytes->data(), whole);
}

bool FindLastOggPage(ByteInput& input, const uint32_t* serial, bool checked, OggPage* page,
                     std::vector<uint8_t>* bytes) {
  std::vector<uint8_t> tail;
  for (int64_t reach : {int64_t{8192}, int64_t{65536} + kOggMaxPageBytes}) {
    const int64_t span = std::min<int64_t>(input.Size(), reach);
    tail.resize(static_cast<size_t>(span));
    if (input.ReadAt(input.Size() - span, tail.data(), tail.size()) != span) return false;
    // The number of positions where a full header still fits: 74 in a tail of 100 bytes, the last
    // at index 73.
    size_t end = tail.size() >= kOggHeaderBytes ? tail.size() - kOggHeaderBytes + 1 : 0;
    while (const void* found = memrchr(tail.data(), 'O', end)) {
      const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(found) - tail.data());
      end = at;
      OggPage candidate;
      if (!ParseOggPageHeader(&tail[at], tail.size() - at, &candidate) ||
          candidate.Bytes() > tail.size() - at || (serial != nullptr && candidate.serial != *serial) ||
          (checked && !OggPageIntact(&tail[at], candidate.Bytes()))) {
        continue;
      }
      // The tail is local to this call, so the page is copied out and its lacing aimed at the
      // copy.
      bytes->assign(tail.begin() + static_cast<std::ptrdiff_t>(at),
                    tail.begin() + static_cast<std::ptrdiff_t>(at + candidate.Bytes()));
      candidate.offset = input.Size() - span + static_cast<int64_t>(at);
      candidate.lacing = bytes->data() + kOggHeaderBytes;
      *page = candidate;
      return true;
    }
    if (span == input.Size()) break;
  }
  return false;
}

}  // namespace engine::decode
