#include "engine/tags/id3v1_tag.h"

#include <cstring>
#include <string>

namespace engine {
namespace {

std::string Latin1ToUtf8(const uint8_t* text, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && text[i] != '\0'; ++i) {
    const uint8_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();  // ID3v1 pads with spaces or NULs
  return out;
}

}  // namespace

bool ParseId3v1(const uint8_t* bytes, TagSet* tags) {
  if (std::memcmp(bytes, "TAG", 3) != 0) return false;
  tags->title = Latin1ToUtf8(bytes + 3, 30);
  tags->artist = Latin1ToUtf8(bytes + 33, 30);
  tags->album = Latin1ToUtf8(bytes + 63, 30);
  tags->year = Latin1ToUtf8(bytes + 93, 4);
  tags->comment = Latin1ToUtf8(bytes + 97, 30);
  const uint8_t* comment = bytes + 97;
  // ID3v1.1 keeps a track number in the last comment byte after a NUL.
  if (comment[28] == '\0' && comment[29] != '\0') tags->track = std::to_string(comment[29]);
  if (bytes[127] != 255) tags->genre = std::to_string(bytes[127]);
  return true;
}

}  // namespace engine
