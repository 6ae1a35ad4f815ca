#include "host/program/song_list.h"

#include <cstdint>
#include <cstring>

#include "host/program/file_reading.h"

namespace player {
namespace {

// Playlist files naming playlist files: deeper than this is a loop.
constexpr int kPlaylistDepth = 8;

void Add(const std::string& file, const std::string& title, int depth, std::vector<PlaylistSong>* out,
         const std::function<void(const std::string&)>& problem) {
  if (!IsPlaylistName(file) || IsStandardInput(file)) {
    out->push_back({file, title});
    return;
  }
  if (depth >= kPlaylistDepth) {
    problem("cannot read the playlist " + file + ": playlists nested more than " +
            std::to_string(kPlaylistDepth) + " deep (does it name itself?)");
    return;
  }
  std::vector<uint8_t> text;
  std::string why;
  if (!ReadWholeFile(file, &text, &why, kMemorySongLimit)) {
    if (why == "it is empty") return;  // a playlist of no songs
    problem("cannot read the playlist " + file + ": " + why);
    return;
  }
  // Text never holds a zero byte; a song or other file that only has a playlist's name would give a line
  // of garbage for each of its line breaks.
  if (std::memchr(text.data(), 0, text.size()) != nullptr) {
    problem("cannot read the playlist " + file + ": it is not a list of songs (it holds binary data)");
    return;
  }
  const std::vector<PlaylistSong> songs =
      ReadPlaylist(file, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  for (const PlaylistSong& song : songs) Add(song.path, song.title, depth + 1, out, problem);
}

}  // namespace

std::vector<PlaylistSong> ListSongs(const std::vector<std::string>& songs,
                                    const std::function<void(const std::string&)>& problem) {
  std::vector<PlaylistSong> out;
  for (const std::string& song : songs) Add(song, "", 0, &out, problem);
  return out;
}

}  // namespace player
