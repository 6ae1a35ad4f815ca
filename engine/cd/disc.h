// A disc as the CD calls see it: the table of contents in sectors, and the texts the disc carries. Drives
// (pressed discs and images alike) describe their disc with this, so identifiers, lengths and tags are
// computed one way for both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::cd {

constexpr uint32_t kSectorBytes = 2352;  // one sector of CD audio: 588 stereo 16-bit frames
constexpr uint32_t kSectorFrames = 588;
constexpr uint32_t kLeadInSectors = 150;  // the two seconds before track 1 that disc addresses count
constexpr uint32_t kCdRate = 44100;       // sample frames a second
// Sectors between an enhanced disc's audio session and the INDEX 01 of its data track: the first
// session's lead-out, the second's lead-in, and the data track's pregap.
constexpr uint32_t kSessionGap = 11400;

// The CD-TEXT kinds a disc or track can carry, in the order the identifier text lists them.
enum class TextKind : uint8_t {
  Title,
  Performer,
  Songwriter,
  Composer,
  Arranger,
  Message,
  Genre,
  Code,
  kCount
};
using CdText = std::array<std::string, static_cast<size_t>(TextKind::kCount)>;

inline const std::string& Text(const CdText& text, TextKind kind) { return text[static_cast<size_t>(kind)]; }

struct DiscTrack {
  uint32_t number = 0;   // as the disc numbers it (1 for the first track, usually)
  uint32_t start = 0;    // sector of INDEX 01, 0 being the first sector after the lead-in
  uint32_t sectors = 0;  // up to the next track's INDEX 01, or the end of its session
  bool audio = true;
  std::string isrc;
  CdText text;  // Code is the track's ISRC when the CD-TEXT holds one
};

struct Disc {
  std::vector<DiscTrack> tracks;
  uint32_t leadout = 0;  // sector after the last track
  // The first session, which is all a player sees of a disc: its tracks, and the sector after its last
  // one (the lead-out that disc identifiers count). The whole disc when it has one session.
  size_t sessionTracks = 0;
  uint32_t sessionEnd = 0;
  std::string catalog;  // the media catalogue number (UPC/EAN), empty when absent
  CdText text;          // Code is the disc's UPC/EAN from the CD-TEXT
};

// [any thread] Pure computation. Sets each track's length and the first session from the track starts
// and the lead-out. `pregapFrom[i]` is the first sector of track i (where its pregap starts; its start
// when the source tells no pregap). `nextSession` is the index of the first track of the second session
// when the source marks sessions, 0 when it marks none: then a data track after the last audio track is
// taken for the second session of an enhanced disc, beginning after the session gap when the disc holds
// one before it (its INDEX 01 more than kSessionGap after the last audio track's), at its own first
// sector when it follows the audio at once (images that leave the gap out).
void LayOutSessions(Disc* disc, const std::vector<uint32_t>& pregapFrom, size_t nextSession);

// [any thread] "FIELDn=value" texts, each NUL-terminated, the whole ended by one more NUL; n is 0 for the
// disc and the track's number for a track. Empty when the disc carries no CD-TEXT.
std::string CdTextListing(const Disc& disc);

}  // namespace engine::cd
