#include "engine/tags/trailing_tags.h"

#include <vector>

#include "engine/tags/ape_tag.h"
#include "engine/tags/id3v1_tag.h"

namespace engine {
namespace {

// Larger APE items are cover pictures and the like; no text field needs them.
constexpr uint32_t kMaxApeItemsBytes = 1 << 20;

}  // namespace

TrailingTags ReadTrailingTags(int64_t size, const ReadBytesAt& readAt) {
  TrailingTags found;
  found.audioEnd = size;
  uint8_t id3v1[kId3v1Bytes];
  if (found.audioEnd >= static_cast<int64_t>(kId3v1Bytes) &&
      readAt(found.audioEnd - static_cast<int64_t>(kId3v1Bytes), id3v1, kId3v1Bytes) ==
          static_cast<int64_t>(kId3v1Bytes) &&
      ParseId3v1(id3v1, &found.id3v1)) {
    found.audioEnd -= static_cast<int64_t>(kId3v1Bytes);
  }
  uint8_t bytes[kApeFooterBytes];
  ApeFooter footer;
  const int64_t footerAt = found.audioEnd - static_cast<int64_t>(kApeFooterBytes);
  if (footerAt < 0 || readAt(footerAt, bytes, kApeFooterBytes) != static_cast<int64_t>(kApeFooterBytes) ||
      !ParseApeFooter(bytes, &footer)) {
    return found;
  }
  const int64_t itemsAt = footerAt - footer.itemsBytes;
  const int64_t tagAt = itemsAt - footer.headerBytes;
  if (tagAt < 0) return found;  // a footer that claims more than the file holds is not a tag of this file
  found.audioEnd = tagAt;
  if (footer.itemsBytes > kMaxApeItemsBytes) return found;
  std::vector<uint8_t> items(footer.itemsBytes);
  if (readAt(itemsAt, items.data(), items.size()) == static_cast<int64_t>(items.size()))
    ParseApeItems(items.data(), items.size(), footer.itemCount, &found.apev2);
  return found;
}

}  // namespace engine
