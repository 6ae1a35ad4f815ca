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
bool HasText(const CdText& text);

struct DiscTrack {
  uint32_t number = 0;   // as the disc numbers it (1 for the first track, usually)
  uint32_t start = 0;    // sector of INDEX 01, 0 being the first sector after the lead-in
  uint32_t sectors = 0;  // up to the next track's INDEX 01, or the lead-out
  bool audio = true;
  std::string isrc;
  CdText text;  // Code is the track's ISRC when the CD-TEXT holds one
};

struct Disc {
  std::vector<DiscTrack> tracks;
  uint32_t leadout = 0;  // sector after the last track
  std::string catalog;   // the media catalogue number (UPC/EAN), empty when absent
  CdText text;           // Code is the disc's UPC/EAN from the CD-TEXT
};

}  // namespace engine::cd
