#include "engine/tags/id3v1_tag.h"

#include <cstring>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace engine {
namespace {

// A field of `max` bytes, padded with NULs or spaces; Latin-1 by the format.
std::string Field(const uint8_t* bytes, size_t max) {
  const auto* chars = reinterpret_cast<const char*>(bytes);
  std::string_view field(chars, strnlen(chars, max));
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return text::Latin1ToUtf8(field);
}

}  // namespace

bool ParseId3v1(const uint8_t* bytes, TagSet* tags) {
  if (std::memcmp(bytes, "TAG", 3) != 0) return false;
  tags->title = Field(bytes + 3, 30);
  tags->artist = Field(bytes + 33, 30);
  tags->album = Field(bytes + 63, 30);
  tags->year = Field(bytes + 93, 4);
  tags->comment = Field(bytes + 97, 30);
  const uint8_t* comment = bytes + 97;
  // ID3v1.1 keeps a track number in the last comment byte after a NUL.
  if (comment[28] == '\0' && comment[29] != '\0') tags->track = std::to_string(comment[29]);
  if (bytes[127] != 255) tags->genre = std::to_string(bytes[127]);
  return true;
}

}  // namespace engine
