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

}  // namespace engine::cd
