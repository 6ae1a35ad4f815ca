// The identifiers a disc is looked up by, computed by libdiscid from the table of contents (inside the
// CD part: engine/cd/cd_part.h).
#pragma once

#include <string>

#include "engine/cd/disc.h"
#include "engine/error.h"

namespace engine::cd {

struct DiscIds {
  std::string cddb;         // 8 hex digits
  std::string cddbQuery;    // "ID TRACKS OFFSET1 ... OFFSETN SECONDS"
  std::string musicBrainz;  // 28 characters
};

// [any thread] Pure computation. A disc is identified by its first session (an enhanced disc by its audio
// tracks). NoCd for a disc with no tracks or a layout libdiscid rejects.
Error ComputeDiscIds(const Disc& disc, DiscIds* ids);

}  // namespace engine::cd
