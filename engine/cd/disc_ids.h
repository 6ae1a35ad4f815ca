// The identifiers a disc is looked up by, computed by libdiscid from the table of contents, and the
// disc's CD-TEXT as one listing.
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

// [any thread] "FIELDn=value" texts, each NUL-terminated, the whole ended by one more NUL; n is 0 for the
// disc and the track's number for a track. Empty when the disc carries no CD-TEXT.
std::string CdTextListing(const Disc& disc);

}  // namespace engine::cd
