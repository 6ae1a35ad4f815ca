/*
 * Derives track lengths and the bounds of the first session from the track starts and the
 * lead-out, and packs the disc's texts into one NUL-separated string. The layout needs the starts,
 * audio flags and lead-out filled in first and writes its results back into the disc. The listing
 * uses only texts and track numbers, so it does not depend on the layout.
 */
#include "engine/cd/disc.h"

namespace engine::cd {

void LayOutSessions(Disc* disc, const std::vector<uint32_t>& pregapFrom, size_t nextSession) {
  std::vector<DiscTrack>& tracks = disc->tracks;
  const size_t count = tracks.size();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t end = i + 1 < count ? tracks[i + 1].start : disc->leadout;
    tracks[i].sectors = end > tracks[i].start ? end - tracks[i].start : 0;
  }
  disc->sessionTracks = count;
  disc->sessionEnd = disc->leadout;
  uint32_t end = 0;
  if (nextSession > 0 && nextSession < count) {
    end = pregapFrom[nextSession];
  } else if (nextSession == 0 && count > 1 && !tracks[count - 1].audio && tracks[count - 2].audio) {
    nextSession = count - 1;
    const uint32_t data = tracks[nextSession].start;
    // With the last audio track at 200000 and data at 250000, the distance of 50000 exceeds 11400
    // and the session ends at 238600; at 11400 or less the data track's own first sector ends it.
    end = data - tracks[nextSession - 1].start > kSessionGap ? data - kSessionGap : pregapFrom[nextSession];
  } else {
    return;
  }
  DiscTrack& last = tracks[nextSession - 1];
  if (end <= last.start) end = tracks[nextSession].start;  // no room for the gap: the layout as given
  last.sectors = end - last.start;
  disc->sessionTracks = nextSession;
  disc->sessionEnd = end;
}

std::string CdTextListing(const Disc& disc) {
  static constexpr const char* kDiscNames[] = {"TITLE",    "PERFORMER", "SONGWRITER", "COMPOSER",
                                               "ARRANGER", "MESSAGE",   "GENRE",      "UPC_EAN"};
  static constexpr const char* kTrackNames[] = {"TITLE",    "PERFORMER", "SONGWRITER", "COMPOSER",
                                                "ARRANGER", "MESSAGE",   "GENRE",      "ISRC"};
  std::string out;
  auto add = [&out](const CdText& text, const char* const* names, uint32_t n) {
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k].empty()) continue;
      out += names[k];
      out += std::to_string(n);
      out += '=';
      out += text[k];
      out += '\0';
    }
  };
  add(disc.text, kDiscNames, 0);
  for (const DiscTrack& t : disc.tracks) add(t.text, kTrackNames, t.number);
  // Each text already brought its own NUL, so this one closes the list; an empty list stays empty.
  if (!out.empty()) out += '\0';
  return out;
}

}  // namespace engine::cd
