// What the status line calls a song.
#pragma once

#include <string>

namespace player {

// [any thread] Pure function. "Artist - Title" out of the channel's tag text ("ARTIST  -- -  TITLE", with
// "unknown" for a missing field, or "error"); what is missing falls back to `fallback` (the file's name).
// The result is safe to print on a terminal.
std::string SongTitle(const char* tags, const std::string& fallback);

// [any thread] Pure function. The last part of a path.
std::string BaseName(const std::string& path);

}  // namespace player
