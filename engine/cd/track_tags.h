// The tags of a track stream, from the disc's CD-TEXT: the track's own texts, the disc's where the track
// has none of a kind a disc may give for all of its tracks (performer, genre), the disc's title as the
// album.
#pragma once

#include "engine/cd/disc.h"
#include "engine/tags/tag_set.h"

namespace engine::cd {

// [any thread] Pure computation. Empty tags for a disc without CD-TEXT; the track number only beside a
// title, an artist or an album.
TagSet TrackTags(const Disc& disc, const DiscTrack& track);

}  // namespace engine::cd
