#include "engine/decode/ogg_links.h"

#include <algorithm>
#include <cstring>

namespace engine::decode {
namespace {

constexpr size_t kPageHeaderBytes = 27;
constexpr uint8_t kBeginOfStream = 0x02;
// The largest page: a full header and segment table and 255 segments of 255 bytes.
constexpr int64_t kMaxPageBytes = kPageHeaderBytes + 255 + 255 * 255;

uint32_t Serial(const uint8_t* header) {
  return uint32_t{header[14]} | uint32_t{header[15]} << 8 | uint32_t{header[16]} << 16 |
         uint32_t{header[17]} << 24;
}

bool IsPageHeader(const uint8_t* p) { return std::memcmp(p, "OggS", 4) == 0 && p[4] == 0; }

// The serial of the last page, found by a search back from the end: in the last few kilobytes, where
// pages of real files end, or else as far back as the largest page reaches; false when none is there.
bool LastPageSerial(ByteInput& input, uint32_t* serial) {
  std::vector<uint8_t> tail;
  for (int64_t reach : {int64_t{8192}, kMaxPageBytes}) {
    const int64_t span = std::min<int64_t>(input.Size(), reach);
    tail.resize(static_cast<size_t>(span));
    if (input.ReadAt(input.Size() - span, tail.data(), tail.size()) != span) return false;
    for (size_t at = tail.size() >= kPageHeaderBytes ? tail.size() - kPageHeaderBytes + 1 : 0; at-- > 0;) {
      if (IsPageHeader(&tail[at])) {
        *serial = Serial(&tail[at]);
        return true;
      }
    }
    if (span == input.Size()) break;
  }
  return false;
}

}  // namespace

std::vector<OggLink> FindOggLinks(ByteInput& input) {
  const std::vector<OggLink> whole = {{0, input.Size()}};
  uint8_t header[kPageHeaderBytes + 255];
  uint32_t lastSerial = 0;
  if (input.ReadAt(0, header, kPageHeaderBytes) != static_cast<int64_t>(kPageHeaderBytes) ||
      !IsPageHeader(header) || !LastPageSerial(input, &lastSerial) || lastSerial == Serial(header)) {
    return whole;
  }
  std::vector<OggLink> links = {{0, input.Size()}};
  bool inHeaders = true;  // still among the first link's beginning-of-stream pages
  for (int64_t at = 0; at + static_cast<int64_t>(kPageHeaderBytes) <= input.Size();) {
    const int64_t got = input.ReadAt(at, header, sizeof header);
    if (got < static_cast<int64_t>(kPageHeaderBytes) || !IsPageHeader(header)) break;
    const size_t segments = header[26];
    if (got < static_cast<int64_t>(kPageHeaderBytes + segments)) break;
    int64_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += header[kPageHeaderBytes + i];
    const bool begins = (header[5] & kBeginOfStream) != 0;
    if (begins && !inHeaders) {
      links.back().end = at;
      links.push_back({at, input.Size()});
    }
    inHeaders = begins;
    at += static_cast<int64_t>(kPageHeaderBytes + segments) + body;
  }
  return links;
}

}  // namespace engine::decode
