// The text tags of a song, whichever container or tag format they came from.
#pragma once

#include <string>

namespace engine {

// Text tags as the container gives them, in UTF-8; empty when absent.
struct TagSet {
  std::string artist;
  std::string title;
  std::string album;
  std::string year;
  std::string comment;
  std::string genre;
  std::string track;
  std::string composer;
  std::string copyright;
  std::string subtitle;
  std::string albumArtist;
  std::string disc;
  std::string publisher;

  // Every field, for code that treats them alike.
  static constexpr std::string TagSet::*kFields[] = {
      &TagSet::artist,      &TagSet::title, &TagSet::album,    &TagSet::year,      &TagSet::comment,
      &TagSet::genre,       &TagSet::track, &TagSet::composer, &TagSet::copyright, &TagSet::subtitle,
      &TagSet::albumArtist, &TagSet::disc,  &TagSet::publisher};
  bool Empty() const {
    for (std::string TagSet::*field : kFields)
      if (!(this->*field).empty()) return false;
    return true;
  }
};

// [any thread] Pure function. Gives each empty field of `tags` the value of `fallback`'s.
inline void FillMissing(TagSet& tags, const TagSet& fallback) {
  for (std::string TagSet::*field : TagSet::kFields) {
    if ((tags.*field).empty()) tags.*field = fallback.*field;
  }
}

}  // namespace engine
