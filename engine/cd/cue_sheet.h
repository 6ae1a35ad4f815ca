// A CUE sheet's statements as the sheet gives them, before any file is looked at: the files, the tracks
// with their indexes, gaps and texts, the catalogue number and the sessions. Read the way people write
// sheets: any line end (LF, CR LF, CR), a last line without one, keywords in any case, a UTF-8 byte order
// mark, values quoted or not. The texts are UTF-8: a sheet that is not valid UTF-8 is read as Latin-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cd/disc.h"
#include "engine/cd/disc_image.h"
#include "engine/error.h"

namespace engine::cd {

struct CueFile {
  ImageFile::Kind kind = ImageFile::Kind::Binary;
  std::string name;  // as the sheet writes it
};

// A place in one of the sheet's files, in sectors from the file's start.
struct CuePlace {
  uint32_t file = 0;  // index into CueSheet::files
  uint32_t sector = 0;
};

struct CueTrack {
  uint32_t number = 0;
  uint32_t session = 1;  // from the REM SESSION before it; 1 without one
  bool audio = true;
  bool hasIndex0 = false;
  bool hasIndex1 = false;
  CuePlace index0;       // where the track's pregap starts in the files, when the sheet gives one
  CuePlace index1;       // where the track starts
  uint32_t pregap = 0;   // sectors of generated silence before the track (PREGAP)
  uint32_t postgap = 0;  // sectors of generated silence after it (POSTGAP)
  std::string isrc;
  CdText text;
  uint32_t line = 0;  // of its TRACK statement, for messages
};

struct CueSheet {
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
  std::string catalog;
  CdText text;            // the disc's
  bool sessions = false;  // a REM SESSION statement was seen
};

// [any thread] Pure computation. NoCd, with `problem` naming the line and what is wrong with it, for text
// that is not a CUE sheet, a statement out of place, a track number outside 1-99, an unknown file type or
// track mode the engine cannot read, or a malformed time.
Error ParseCueSheet(std::string_view text, CueSheet* sheet, std::string* problem);

}  // namespace engine::cd
