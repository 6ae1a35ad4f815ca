/*
 * Reads an APE tag in two steps: the footer check yields the size and number of the items, then
 * the item walk turns their bytes into TagSet fields. The walk ends at the item count or at the
 * end of the given bytes, whichever comes first. A field that already holds text is kept, so
 * earlier values win.
 */
#include "engine/tags/ape_tag.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/bytes.h"
#include "text/utf8.h"

namespace engine {
namespace {

using base::Le32;

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns a pointer into `tags`, or null for a key that has no field; both spellings of album
// artist lead to one field.
std::string* Field(std::string_view key, TagSet* tags) {
  static constexpr struct {
    std::string_view key;
    std::string TagSet::*member;
  } kFields[] = {{"artist", &TagSet::artist},
                 {"title", &TagSet::title},
                 {"album", &TagSet::album},
                 {"year", &TagSet::year},
                 {"comment", &TagSet::comment},
                 {"genre", &TagSet::genre},
                 {"track", &TagSet::track},
                 {"composer", &TagSet::composer},
                 {"copyright", &TagSet::copyright},
                 {"subtitle", &TagSet::subtitle},
                 {"album artist", &TagSet::albumArtist},
                 {"albumartist", &TagSet::albumArtist},
                 {"disc", &TagSet::disc},
                 {"publisher", &TagSet::publisher}};
  for (const auto& f : kFields)
    if (SameKey(key, f.key)) return &(tags->*f.member);
  return nullptr;
}

}  // namespace

bool ParseApeFooter(const uint8_t* bytes, ApeFooter* footer) {
  if (std::memcmp(bytes, "APETAGEX", 8) != 0) return false;
  const uint32_t version = Le32(bytes + 8);
  const uint32_t size = Le32(bytes + 12);  // items and footer
  const uint32_t flags = Le32(bytes + 20);
  if ((version != 1000 && version != 2000) || size < kApeFooterBytes) return false;
  if ((flags & (1u << 29)) != 0) return false;  // this is a header, not a footer
  // The size counts items and footer: 132 leaves 100 bytes of items. The check above keeps the
  // subtraction from wrapping.
  footer->itemsBytes = size - static_cast<uint32_t>(kApeFooterBytes);
  footer->itemCount = Le32(bytes + 16);
  footer->headerBytes = version == 2000 && (flags & (1u << 31)) != 0 ? kApeFooterBytes : 0;
  return true;
}

void ParseApeItems(const uint8_t* bytes, size_t size, uint32_t itemCount, TagSet* tags) {
  size_t at = 0;
  // The smallest item takes 9 bytes: two 4-byte numbers and the key's NUL. `at` never passes
  // `size`, so the subtraction cannot wrap.
  for (uint32_t i = 0; i < itemCount && size - at >= 9; ++i) {
    const uint32_t valueBytes = Le32(bytes + at);
    const uint32_t flags = Le32(bytes + at + 4);
    const size_t keyAt = at + 8;
    const void* nul = std::memchr(bytes + keyAt, '\0', size - keyAt);
    if (nul == nullptr) return;
    const size_t keyEnd = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
    // Comparing with the bytes left avoids a sum that could wrap where size_t has 32 bits.
    if (valueBytes > size - keyEnd - 1) return;
    const std::string_view key(reinterpret_cast<const char*>(bytes + keyAt), keyEnd - keyAt);
    std::string_view value(reinterpret_cast<const char*>(bytes + keyEnd + 1), valueBytes);
    value = value.substr(0, value.find('\0'));
    const bool isText = ((flags >> 1) & 3) == 0;  // not binary data, not a link to elsewhere
    // An empty value leaves the field open for a later item with the same key.
    if (std::string* field = Field(key, tags); field != nullptr && isText && field->empty())
      *field = text::ValidUtf8(value);  // UTF-8 by the format
    at = keyEnd + 1 + valueBytes;
  }
}

}  // namespace engine
