/*
 * Feeds a disc's first session to libdiscid and reads back the identifiers, relying on
 * sessionTracks and sessionEnd having been set beforehand and writing `ids` only once libdiscid
 * has accepted the layout.
 */
#include "engine/cd/disc_ids.h"

#include <discid/discid.h>

#include <memory>

namespace engine::cd {
namespace {

struct DiscIdDeleter {
  void operator()(DiscId* d) const { discid_free(d); }
};

}  // namespace

Error ComputeDiscIds(const Disc& disc, DiscIds* ids) {
  const size_t count = disc.sessionTracks;
  const uint32_t leadout = disc.sessionEnd;
  if (count == 0 || count > disc.tracks.size()) return Error::NoCd;
  const int first = static_cast<int>(disc.tracks.front().number);
  const int last = first + static_cast<int>(count) - 1;
  // The range keeps the indexes below within the 100 offsets: slot 0 is the lead-out, slots 1 to
  // 99 are tracks.
  if (first < 1 || last > 99) return Error::NoCd;
  std::unique_ptr<DiscId, DiscIdDeleter> d(discid_new());
  if (!d) return Error::Mem;
  // libdiscid takes the lead-out first, then the offsets indexed by track number.
  int offsets[100] = {};
  offsets[0] = static_cast<int>(leadout + kLeadInSectors);
  for (size_t i = 0; i < count; ++i)
    offsets[first + static_cast<int>(i)] = static_cast<int>(disc.tracks[i].start + kLeadInSectors);
  if (!discid_put(d.get(), first, last, offsets)) return Error::NoCd;
  ids->cddb = discid_get_freedb_id(d.get());
  ids->musicBrainz = discid_get_id(d.get());
  std::string query = ids->cddb;
  auto number = [&query](long value) {
    query += ' ';
    query += std::to_string(value);
  };
  number(static_cast<long>(count));
  for (int n = first; n <= last; ++n) number(discid_get_track_offset(d.get(), n));
  // 75 sectors make a second, and the total counts the lead-in: a session end at 17850 gives 18000
  // sectors, so 240 seconds.
  number(discid_get_sectors(d.get()) / 75);
  ids->cddbQuery = std::move(query);
  return Error::Ok;
}

}  // namespace engine::cd
