// The songs a command line names: playlist files among them stand for the songs they name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/program/playlist_file.h"

namespace player {

// [main thread] Reads files. `songs` in their order, each playlist file (.m3u, .m3u8) replaced by the songs
// it names, nested playlists too; standard input ("-") is a song, never a playlist. A playlist that cannot
// be read, or that nests too deep (one that names itself), is told to `problem` and left out; an empty one
// stands for no songs.
std::vector<PlaylistSong> ListSongs(const std::vector<std::string>& songs,
                                    const std::function<void(const std::string&)>& problem);

}  // namespace player
