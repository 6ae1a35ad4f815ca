/*
 * Splits a chained Ogg input into adjoining byte ranges that together cover it. When the first and
 * last page differ in serial, the walk steps from header to header by page size and opens a link
 * at a beginning-of-stream page that follows other pages.
 */
#include "engine/decode/ogg_links.h"

#include "engine/decode/ogg_pages.h"

namespace engine::decode {

std::vector<OggLink> FindOggLinks(ByteInput& input) {
  const std::vector<OggLink> whole = {{0, input.Size()}};
  uint8_t header[kOggHeaderBytes + 255];
  OggPage page;
  OggPage last;
  std::vector<uint8_t> lastBytes;
  const int64_t firstGot = input.ReadAt(0, header, sizeof header);
  if (firstGot < 0 || !ParseOggPageHeader(header, static_cast<size_t>(firstGot), &page) ||
      !FindLastOggPage(input, nullptr, false, &last, &lastBytes) || last.serial == page.serial) {
    return whole;
  }
  std::vector<OggLink> links = {{0, input.Size()}};
  bool inHeaders = true;  // still among the first link's beginning-of-stream pages
  for (int64_t at = 0; at + static_cast<int64_t>(kOggHeaderBytes) <= input.Size();) {
    const int64_t got = input.ReadAt(at, header, sizeof header);
    if (got < 0 || !ParseOggPageHeader(header, static_cast<size_t>(got), &page)) break;
    const bool begins = (page.flags & kOggBeginOfStream) != 0;
    if (begins && !inHeaders) {
      links.back().end = at;
      // The end is provisional: a next split at byte 5000 would cut it to 5000, and the last link
      // keeps the input's size.
      links.push_back({at, input.Size()});
    }
    inHeaders = begins;
    at += static_cast<int64_t>(page.Bytes());
  }
  return links;
}

}  // namespace engine::decode
