// A disc track read as a stream reads it: blocks of sectors, in float and in 16 bits, across seeks, and up
// to a sector the disc cannot give.
#include "engine/cd/track_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/pcm16.h"

namespace engine::cd {
namespace {

// The disc's 16-bit sample number `i`, counted from its first sector.
int16_t DiscSample(uint64_t i) { return static_cast<int16_t>((i * 7919 + 13) & 0xFFFF); }

// A disc made of DiscSample, whose sector `bad` (counted from the disc's first) cannot be read.
class PatternAudio final : public DiscAudio {
 public:
  explicit PatternAudio(uint64_t bad) : bad_(bad) {}
  bool Read(uint64_t offset, size_t bytes, uint8_t* out) override {
    if (offset % 2 != 0 || bytes % 2 != 0) return false;
    if (offset / kSectorBytes <= bad_ && bad_ <= (offset + bytes - 1) / kSectorBytes) return false;
    for (size_t i = 0; i < bytes / 2; ++i) {
      const uint16_t v = static_cast<uint16_t>(DiscSample(offset / 2 + i));
      out[2 * i] = static_cast<uint8_t>(v & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return true;
  }

 private:
  uint64_t bad_;
};

constexpr uint32_t kStart = 3;     // the track's first sector on the disc
constexpr uint32_t kSectors = 90;  // a little over three blocks
constexpr uint64_t kNoBadSector = UINT64_MAX;

// One step of a reader: a seek, or a read of `frames` in float or in 16 bits.
struct Step {
  enum Kind { kSeek, kFloat, kPcm16 } kind;
  uint64_t frames;
};

struct Case {
  std::string name;
  uint64_t bad;  // the disc's unreadable sector
  std::vector<Step> steps;
  uint64_t expectedFrames;  // frames all the reads give together
};

TEST(TrackDecoder, GivesTheDiscsSamplesUpToItsFirstUnreadableSector) {
  const uint64_t all = uint64_t{kSectors} * kSectorFrames;
  const uint64_t badFrame = 43 * kSectorFrames;  // the bad sector's first frame in the track
  const Case cases[] = {
      {"odd reads of both kinds",
       kNoBadSector,
       {{Step::kFloat, 1237}, {Step::kPcm16, 4096}, {Step::kFloat, all}},
       all},
      {"whole blocks straight into the caller's buffer, then the rest",
       kNoBadSector,
       {{Step::kPcm16, 1}, {Step::kPcm16, 40000}, {Step::kFloat, 3}, {Step::kPcm16, all}},
       all},
      {"seeks inside the block read and outside it",
       kNoBadSector,
       {{Step::kFloat, 100},
        {Step::kSeek, 50},
        {Step::kPcm16, 70},
        {Step::kSeek, 30000},
        {Step::kFloat, 999},
        {Step::kSeek, 29000},
        {Step::kPcm16, 2000},
        {Step::kSeek, all - 5},
        {Step::kFloat, 100}},
       100 + 70 + 999 + 2000 + 5},
      {"float reads stop at the bad sector",
       kStart + 43,
       {{Step::kFloat, 1000}, {Step::kFloat, all}},
       badFrame},
      {"a large 16-bit read stops at the bad sector", kStart + 43, {{Step::kPcm16, all}}, badFrame},
      {"a read that ended at the bad sector gives nothing more",
       kStart + 43,
       {{Step::kPcm16, all}, {Step::kFloat, 100}, {Step::kPcm16, 100}},
       badFrame},
      {"a seek past the bad sector plays the rest",
       kStart + 43,
       {{Step::kFloat, all}, {Step::kSeek, badFrame + kSectorFrames}, {Step::kPcm16, all}},
       all - kSectorFrames},
      {"a seek back before it plays up to it again",
       kStart + 43,
       {{Step::kFloat, all}, {Step::kSeek, badFrame - 10}, {Step::kPcm16, all}},
       badFrame + 10},
      {"a bad first sector ends the track at once", kStart, {{Step::kFloat, 10}, {Step::kPcm16, 10}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscTrack track;
    track.start = kStart;
    track.sectors = kSectors;
    TrackDecoder decoder(std::make_unique<PatternAudio>(c.bad), track, {});
    ASSERT_EQ(decoder.Format().frames, all);
    uint64_t position = 0, given = 0;
    bool same = true;
    for (const Step& s : c.steps) {
      if (s.kind == Step::kSeek) {
        ASSERT_TRUE(decoder.Seek(s.frames));
        position = s.frames;
        continue;
      }
      std::vector<float> floats(s.frames * 2);
      std::vector<int16_t> words(s.frames * 2);
      const size_t got = s.kind == Step::kFloat ? decoder.Read(floats.data(), s.frames)
                                                : decoder.ReadPcm16(words.data(), s.frames);
      ASSERT_LE(got, s.frames);
      for (size_t i = 0; i < got * 2 && same; ++i) {
        const int16_t expected = DiscSample(uint64_t{kStart} * kSectorFrames * 2 + position * 2 + i);
        same = s.kind == Step::kFloat ? floats[i] == FromPcm16(expected) : words[i] == expected;
        EXPECT_TRUE(same) << "sample " << i << " of the read at frame " << position;
      }
      position += got;
      given += got;
    }
    EXPECT_EQ(given, c.expectedFrames);
  }
}

}  // namespace
}  // namespace engine::cd
