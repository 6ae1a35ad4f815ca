#include "engine/tags/vorbis_comment.h"

#include <string>

#include "engine/base/bytes.h"
#include "text/utf8.h"

namespace engine {
namespace {

struct Key {
  std::string_view name;  // in upper case
  std::string TagSet::*field;
  std::string TagSet::*standsInFor = nullptr;  // a second field it fills while that one has no value
};

// Encoders and taggers disagree on spelling, so several keys name the same field. The names libraries give
// after their own renaming (album_artist, track, disc) are among them.
constexpr Key kKeys[] = {
    {"ARTIST", &TagSet::artist},
    {"AUTHOR", &TagSet::artist},
    {"TITLE", &TagSet::title},
    {"ALBUM", &TagSet::album},
    {"DATE", &TagSet::year},
    {"YEAR", &TagSet::year},
    {"COMMENT", &TagSet::comment},
    {"DESCRIPTION", &TagSet::comment},
    {"GENRE", &TagSet::genre},
    {"TRACKNUMBER", &TagSet::track},
    {"TRACK", &TagSet::track},
    {"COMPOSER", &TagSet::composer},
    {"COPYRIGHT", &TagSet::copyright},
    {"SUBTITLE", &TagSet::subtitle},
    {"VERSION", &TagSet::subtitle},
    {"ALBUMARTIST", &TagSet::albumArtist, &TagSet::artist},
    {"ALBUM_ARTIST", &TagSet::albumArtist, &TagSet::artist},
    {"ALBUM ARTIST", &TagSet::albumArtist, &TagSet::artist},
    {"DISCNUMBER", &TagSet::disc},
    {"DISC", &TagSet::disc},
    {"PUBLISHER", &TagSet::publisher},
    {"ORGANIZATION", &TagSet::publisher},
    {"LABEL", &TagSet::publisher},
};

bool SameKey(std::string_view key, std::string_view upper) {
  if (key.size() != upper.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i] >= 'a' && key[i] <= 'z' ? static_cast<char>(key[i] - 'a' + 'A') : key[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// Whether `field` holds only what a stand-in key put there: the stand-in fills its own field at the same
// time, so the two are equal.
bool FilledByStandIn(const TagSet& tags, std::string TagSet::*field) {
  for (const Key& key : kKeys) {
    if (key.standsInFor == field && tags.*key.field == tags.*field) return true;
  }
  return false;
}

using base::Le32;

}  // namespace

void ReadVorbisComment(std::string_view keyEqualsValue, TagSet& tags) {
  const size_t equals = keyEqualsValue.find('=');
  if (equals == std::string_view::npos || equals + 1 == keyEqualsValue.size()) return;
  const std::string_view name = keyEqualsValue.substr(0, equals);
  const std::string_view value = keyEqualsValue.substr(equals + 1);
  for (const Key& key : kKeys) {
    if (!SameKey(name, key.name)) continue;
    std::string& field = tags.*key.field;
    if (field.empty() || FilledByStandIn(tags, key.field)) field = text::ValidUtf8(value);
    if (key.standsInFor != nullptr && (tags.*key.standsInFor).empty()) tags.*key.standsInFor = field;
    return;
  }
}

void ReadVorbisComments(const char* const* comments, const int* lengths, int count, TagSet& tags) {
  for (int i = 0; i < count; ++i)
    if (comments[i] != nullptr && lengths[i] > 0)
      ReadVorbisComment({comments[i], static_cast<size_t>(lengths[i])}, tags);
}

void ReadVorbisCommentBlock(const uint8_t* block, size_t size, TagSet& tags) {
  const uint8_t* p = block;
  size_t left = size;
  auto take = [&](size_t n) {
    p += n;
    left -= n;
  };
  if (left < 4 || Le32(p) > left - 4) return;
  take(4 + Le32(p));  // the vendor string
  if (left < 4) return;
  const uint32_t count = Le32(p);
  take(4);
  for (uint32_t i = 0; i < count && left >= 4 && Le32(p) <= left - 4; ++i) {
    const uint32_t length = Le32(p);
    ReadVorbisComment(std::string_view(reinterpret_cast<const char*>(p + 4), length), tags);
    take(4 + length);
  }
}

}  // namespace engine
