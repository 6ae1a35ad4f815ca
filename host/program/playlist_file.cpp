/*
 * Turns a playlist's text into songs with paths that can be opened. ReadPlaylist goes line by
 * line, holds the latest #EXTINF title until a song line takes it, and treats that line as a file
 * URL, another URL or absolute path, or a path relative to the playlist. The file system is not
 * consulted, so a song that does not exist is still listed.
 */
#include "host/program/playlist_file.h"

#include <algorithm>
#include <cctype>

namespace player {
namespace {

// `end` must be in lower case: only the characters of `text` are lowered before the comparison.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(
      end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
      [](char wanted, char got) { return std::tolower(static_cast<unsigned char>(got)) == wanted; });
}

std::string_view Trimmed(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A file:// URL's path with its %XX escapes decoded; a host part other than "localhost" is kept, so that
// the name that fails to open says what it was.
std::string FileUrlPath(std::string_view url) {
  url.remove_prefix(7);
  if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
  std::string path;
  for (size_t i = 0; i < url.size(); ++i) {
    // An escape needs two hex digits after the percent sign: "%41" gives 'A' (4 * 16 + 1), while
    // "100%" and "%zz" stay as written.
    if (url[i] == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

bool IsUrl(std::string_view line) {
  const size_t colon = line.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool IsPlaylistName(std::string_view file) {
  return EndsWithNoCase(file, ".m3u") || EndsWithNoCase(file, ".m3u8");
}

std::vector<PlaylistSong> ReadPlaylist(std::string_view playlistPath, std::string_view text) {
  // Left in place, the mark would hide a '#' that opens the first line, and that comment would be
  // listed as a song.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const size_t slash = playlistPath.find_last_of('/');
  // Keeps the slash: "/music/list.m3u" gives "/music/", while a bare "list.m3u" gives an empty
  // folder and leaves relative songs as written.
  const std::string folder =
      slash == std::string_view::npos ? "" : std::string(playlistPath.substr(0, slash + 1));
  std::vector<PlaylistSong> songs;
  std::string title;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = Trimmed(text.substr(0, end));
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    if (line.empty()) continue;
    if (line.front() == '#') {
      // #EXTINF:SECONDS,TITLE (attributes may stand before the comma); only the title is of use here.
      if (line.substr(0, 8) == "#EXTINF:") {
        const size_t comma = line.find(',');
        title = comma == std::string_view::npos ? "" : std::string(Trimmed(line.substr(comma + 1)));
      }
      continue;
    }
    PlaylistSong song;
    if (line.substr(0, 7) == "file://") {
      song.path = FileUrlPath(line);
    } else if (IsUrl(line) || line.front() == '/') {
      song.path = std::string(line);
    } else {
      song.path = folder + std::string(line);
    }
    song.title = std::move(title);
    // A moved-from string has an unspecified value; cleared, it cannot title a following song that
    // has no #EXTINF.
    title.clear();
    songs.push_back(std::move(song));
  }
  return songs;
}

}  // namespace player
