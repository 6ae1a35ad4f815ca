/*
 * Fills a track's tags from the texts of the track and its disc, through one lookup that prefers
 * the track's.
 */
#include "engine/cd/track_tags.h"

namespace engine::cd {

TagSet TrackTags(const Disc& disc, const DiscTrack& track) {
  auto pick = [&](TextKind kind) {
    const std::string& own = Text(track.text, kind);
    return own.empty() ? Text(disc.text, kind) : own;
  };
  TagSet tags;
  // No fallback here: the disc's title is the album's and would name every untitled track alike.
  tags.title = Text(track.text, TextKind::Title);
  tags.artist = pick(TextKind::Performer);
  tags.album = Text(disc.text, TextKind::Title);
  tags.genre = pick(TextKind::Genre);
  tags.comment = Text(track.text, TextKind::Message);
  if (!tags.title.empty() || !tags.artist.empty() || !tags.album.empty())
    tags.track = std::to_string(track.number);
  return tags;
}

}  // namespace engine::cd
