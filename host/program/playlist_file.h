// Playlist files (.m3u, .m3u8): the songs they name, in their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace player {

struct PlaylistSong {
  std::string path;   // as the system takes it: relative paths resolved from the playlist's folder
  std::string title;  // the #EXTINF title, empty without one
};

// [any thread] Pure function. Whether `file` names a playlist by its extension (any case).
bool IsPlaylistName(std::string_view file);

// [any thread] Pure function. The songs of the playlist `text`, read from the file `playlistPath`. Lines end
// in LF, CR LF or CR; a UTF-8 byte order mark is dropped; lines starting with '#' are comments, except that
// "#EXTINF:SECONDS,TITLE" gives the title of the song on the next line; "file://" URLs are decoded; other
// URLs are kept as they are (opening them then says why they do not play). Paths are byte strings: a name
// that is not UTF-8 stays as the file system has it.
std::vector<PlaylistSong> ReadPlaylist(std::string_view playlistPath, std::string_view text);

}  // namespace player
