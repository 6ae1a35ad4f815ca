/*
 * Makes the name shown for a song from its tag text, or from `fallback` where the tags say too
 * little. SongTitle passes whichever text was chosen through Printable, so file names are treated
 * like tags.
 */
#include "host/program/song_title.h"

#include <string_view>

#include "host/program/text_width.h"

namespace player {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// With the fallback "a.mp3", "unknown  -- -  Song" gives "Song" and "Ann  -- -  unknown" gives
// "Ann - a.mp3"; null or text without the separator gives "a.mp3".
std::string Title(const char* tags, const std::string& fallback) {
  constexpr std::string_view kSeparator = "  -- -  ";
  constexpr std::string_view kUnknown = "unknown";
  if (tags == nullptr) return fallback;
  const std::string_view text = tags;
  const size_t at = text.find(kSeparator);
  if (at == std::string_view::npos) return fallback;
  const std::string_view artist = text.substr(0, at);
  const std::string_view title = text.substr(at + kSeparator.size());
  const bool hasArtist = !artist.empty() && artist != kUnknown;
  const bool hasTitle = !title.empty() && title != kUnknown;
  if (hasArtist && hasTitle) return std::string(artist) + " - " + std::string(title);
  if (hasTitle) return std::string(title);
  if (hasArtist) return std::string(artist) + " - " + fallback;
  return fallback;
}

}  // namespace

std::string SongTitle(const char* tags, const std::string& fallback) {
  return Printable(Title(tags, fallback));
}

}  // namespace player
