// CD images as drives through the C interface: the table of contents, identifiers, CD-TEXT and track
// samples of the fixture images, and images that cannot be used. Expected identifiers were computed from
// each layout by the published CDDB and MusicBrainz rules, independently of the engine.
#include <cstring>
#include <string>
#include <vector>

#include "api_support.h"
#include "cd_library.h"
#include "tags_library.h"

namespace api_test {
namespace {

constexpr uint32_t kSector = 2352;

// The images in the order the drives are set up; the broken ones follow the good ones.
const char* const kImages[] = {"single",        "split",          "mixed",         "known",
                               "enhanced",      "broken_missing", "broken_short",  "broken_order",
                               "broken_binary", "broken_empty",   "broken_mode",   "broken_rate",
                               "bom",           "enhanced_gap",   "enhanced_next", "enhanced_session"};

std::string CdFixture(const std::string& name) {
  return std::string(FIXTURE_DIR).append("/cd/").append(name);
}

uint32_t DriveCount() {
  BASS_CD_INFO info;
  uint32_t n = 0;
  while (BASS_CD_GetInfo(n, &info)) ++n;
  return n;
}

class CdImages : public EngineTest {
 protected:
  void SetUp() override {
    std::string setting = "images";
    for (const char* image : kImages) setting.append(":").append(CdFixture(image)).append(".cue");
    setenv("AUDIO_ENGINE_CD_DRIVES", setting.c_str(), 1);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    unsetenv("AUDIO_ENGINE_CD_DRIVES");
  }

  // All of a decode-only stream's bytes from where it stands.
  static std::vector<uint8_t> DecodeRest(HSTREAM h, size_t limit = SIZE_MAX) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(65536);
    while (out.size() < limit) {
      const uint32_t want = static_cast<uint32_t>(std::min<size_t>(buffer.size(), limit - out.size()));
      const uint32_t got = BASS_ChannelGetData(h, buffer.data(), want);
      if (got == ~uint32_t{0} || got == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
  }
};

// A span of a track as its image holds it: sectors of a file (little-endian samples), or silence.
struct Span {
  const char* file;  // null: silence
  uint32_t from;
  uint32_t sectors;
};

std::vector<uint8_t> Expected(const std::vector<Span>& spans) {
  std::vector<uint8_t> out;
  for (const Span& s : spans) {
    if (!s.file) {
      out.insert(out.end(), size_t{s.sectors} * kSector, 0);
      continue;
    }
    const std::vector<uint8_t> bytes = ReadFile(CdFixture(s.file));
    const size_t from = size_t{s.from} * kSector, to = from + size_t{s.sectors} * kSector;
    EXPECT_LE(to, bytes.size()) << s.file;
    if (to > bytes.size()) return out;
    out.insert(out.end(), bytes.begin() + from, bytes.begin() + to);
  }
  return out;
}

struct DiscCase {
  uint32_t drive;
  std::vector<uint32_t> sectors;  // per track
  const char* cddb;
  const char* cddbQuery;
  const char* musicBrainz;
};

TEST_F(CdImages, TableOfContentsAndIdentifiers) {
  const DiscCase cases[] = {
      {0, {375, 300, 300}, "0b000d03", "0b000d03 3 150 525 825 15", "2tpVUn9Bvg2PGWxKsZElNKh6RNI-"},
      {12, {375, 300, 300}, "0b000d03", "0b000d03 3 150 525 825 15", "2tpVUn9Bvg2PGWxKsZElNKh6RNI-"},
      {1, {305, 175, 150}, "10000803", "10000803 3 150 455 630 10", ".B513YhcJx5_vu0Yc54uNSOaIqY-"},
      {2, {250, 120, 120}, "0d000603", "0d000603 3 150 400 520 8", "ng6BfxDZ5NC5Tt1wqdMm5GZzVhk-"},
      {3,
       {15213, 16951, 14278, 16822, 17075, 14973},
       "3404f606",
       "3404f606 6 150 15363 32314 46592 63414 80489 1272",
       "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"},
      // The audio session alone identifies an enhanced disc, and its last track ends where the session
      // does: the session gap the image holds is no part of it.
      {4,
       {15213, 16951, 14278, 16822, 5675, 14973},
       "29039705",
       "29039705 5 150 15363 32314 46592 63414 921",
       "nk.59wBcDATHqZTg5BLz7qfXWto-"},
      // One enhanced disc as three images: the gap inside the image, the data right after the audio, and
      // the same marked with REM SESSION (the data track's pregap in its file).
      {13,
       {5000, 5000, 5000, 300},
       "1900c803",
       "1900c803 3 150 5150 10150 202",
       "YDZmIswJL6W0XdAGZDIXG0RgE4k-"},
      {14,
       {5000, 5000, 5000, 300},
       "1900c803",
       "1900c803 3 150 5150 10150 202",
       "YDZmIswJL6W0XdAGZDIXG0RgE4k-"},
      {15,
       {5000, 5000, 5000, 150},
       "1900c803",
       "1900c803 3 150 5150 10150 202",
       "YDZmIswJL6W0XdAGZDIXG0RgE4k-"},
  };
  EXPECT_EQ(DriveCount(), std::size(kImages));
  for (const DiscCase& c : cases) {
    SCOPED_TRACE(kImages[c.drive]);
    EXPECT_TRUE(BASS_CD_IsReady(c.drive));
    ASSERT_EQ(BASS_CD_GetTracks(c.drive), c.sectors.size());
    for (uint32_t t = 0; t < c.sectors.size(); ++t)
      EXPECT_EQ(BASS_CD_GetTrackLength(c.drive, t), c.sectors[t] * kSector) << "track " << t;
    EXPECT_EQ(BASS_CD_GetTrackLength(c.drive, static_cast<uint32_t>(c.sectors.size())), ~uint32_t{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CDTRACK);
    const char* cddb = BASS_CD_GetID(c.drive, BASS_CDID_CDDB);
    ASSERT_NE(cddb, nullptr);
    EXPECT_STREQ(cddb, c.cddb);
    const char* query = BASS_CD_GetID(c.drive, BASS_CDID_CDDB2);
    ASSERT_NE(query, nullptr);
    EXPECT_STREQ(query, c.cddbQuery);
    const char* mb = BASS_CD_GetID(c.drive, BASS_CDID_MUSICBRAINZ);
    ASSERT_NE(mb, nullptr);
    EXPECT_STREQ(mb, c.musicBrainz);
  }
}

TEST_F(CdImages, TextsCatalogueAndIsrc) {
  const char* listing = BASS_CD_GetID(0, BASS_CDID_TEXT);
  ASSERT_NE(listing, nullptr);
  std::string all;
  for (const char* p = listing; *p; p += std::strlen(p) + 1) all.append(p).append("|");
  EXPECT_EQ(all,
            "TITLE0=Fixture Disc|PERFORMER0=Fixture Band|GENRE0=Test|UPC_EAN0=0724384960650|TITLE1=Tone One|"
            "PERFORMER1=Band One|SONGWRITER1=Writer One|COMPOSER1=Composer One|ARRANGER1=Arranger One|"
            "MESSAGE1=Message One|TITLE2=Caf\xC3\xA9 Two|TITLE3=Tone Three|PERFORMER3=Band Three|");
  // The same sheet with a byte order mark and CR LF line ends reads the same.
  std::string bom;
  for (const char* p = BASS_CD_GetID(12, BASS_CDID_TEXT); p && *p; p += std::strlen(p) + 1)
    bom.append(p).append("|");
  EXPECT_EQ(bom, all);
  EXPECT_STREQ(BASS_CD_GetID(12, BASS_CDID_UPC), "0724384960650");
  EXPECT_STREQ(BASS_CD_GetID(12, BASS_CDID_ISRC + 2), "USQF12400003");
  EXPECT_STREQ(BASS_CD_GetID(1, BASS_CDID_TEXT), "TITLE0=Split Disc");
  EXPECT_EQ(BASS_CD_GetID(3, BASS_CDID_TEXT), nullptr);  // no CD-TEXT at all
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

  EXPECT_STREQ(BASS_CD_GetID(0, BASS_CDID_UPC), "0724384960650");
  EXPECT_STREQ(BASS_CD_GetID(0, BASS_CDID_ISRC + 0), "USQF12400001");
  EXPECT_EQ(BASS_CD_GetID(0, BASS_CDID_ISRC + 1), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  EXPECT_STREQ(BASS_CD_GetID(0, BASS_CDID_ISRC + 2), "USQF12400003");
  EXPECT_EQ(BASS_CD_GetID(0, BASS_CDID_ISRC + 3), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CDTRACK);
  EXPECT_EQ(BASS_CD_GetID(0, 99), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

TEST_F(CdImages, DrivesAndTheirErrors) {
  BASS_CD_INFO info{};
  ASSERT_TRUE(BASS_CD_GetInfo(1, &info));
  EXPECT_EQ(info.letter, -1);
  EXPECT_STREQ(info.product, "split.cue");
  const uint32_t past = std::size(kImages);
  EXPECT_FALSE(BASS_CD_GetInfo(past, &info));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_FALSE(BASS_CD_IsReady(past));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_EQ(BASS_CD_GetTracks(past), ~uint32_t{0});
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_EQ(BASS_CD_StreamCreate(past, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_EQ(BASS_CD_StreamCreate(2, 0, BASS_STREAM_DECODE), 0u);  // the data track
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAUDIO);
  EXPECT_EQ(BASS_CD_StreamCreate(0, 3, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CDTRACK);
}

TEST_F(CdImages, BrokenImagesAreDrivesWithoutADisc) {
  const struct {
    uint32_t drive;
    const char* problem;  // part of what the drive says is wrong
  } cases[] = {
      {5, "\"absent.bin\" is missing"},
      {6, "track 2: INDEX 01 is past the end of FILE \"split1.bin\""},
      {7, "track 2: index times out of order"},
      {8, "not a CUE sheet"},
      {9, "empty"},
      {10, "track 1: only AUDIO"},
      {11, "\"../tone48m.wav\" is not 44100 Hz stereo audio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kImages[c.drive]);
    BASS_CD_INFO info;
    EXPECT_TRUE(BASS_CD_GetInfo(c.drive, &info));
    EXPECT_FALSE(BASS_CD_IsReady(c.drive));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCD);
    EXPECT_EQ(BASS_CD_GetTracks(c.drive), ~uint32_t{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCD);
    EXPECT_EQ(BASS_CD_GetID(c.drive, BASS_CDID_CDDB), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCD);
    EXPECT_EQ(BASS_CD_StreamCreate(c.drive, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCD);
    const char* problem = BASS_CD_GetProblem(c.drive);
    ASSERT_NE(problem, nullptr);
    EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
  }
  EXPECT_STREQ(BASS_CD_GetProblem(0), "");
}

TEST_F(CdImages, TrackSamplesMatchTheImageFiles) {
  const struct {
    uint32_t drive, track;
    std::vector<Span> spans;
  } cases[] = {
      {0, 0, {{"single.bin", 0, 375}}},
      {0, 1, {{"single.bin", 375, 225}, {nullptr, 0, 75}}},  // PREGAP of track 3 is generated silence
      {0, 2, {{"single.bin", 600, 300}}},                    // the partial sector after it is not read
      {1, 0, {{"split1.bin", 0, 200}, {nullptr, 0, 30}, {"split2.raw", 0, 75}}},  // POSTGAP, next pregap
      {1, 1, {{"split2.raw", 75, 175}}},  // MOTOROLA bytes come out little-endian
      {1, 2, {{"split3.raw", 0, 150}}},   // WAVE, decoded
      {2, 1, {{"mixed_audio.bin", 0, 120}}},
      {2, 2, {{"mixed_audio.bin", 120, 120}}},
      // An enhanced disc's last audio track stops where its session ends, whatever the image holds next.
      {4, 4, {{"known.bin", 63264, 5675}}},
      {13, 2, {{"enhanced_audio.bin", 10000, 5000}}},
      {14, 2, {{"enhanced_audio.bin", 10000, 5000}}},
      {15, 2, {{"enhanced_audio.bin", 10000, 5000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << kImages[c.drive] << " track " << c.track);
    const std::vector<uint8_t> expected = Expected(c.spans);
    const HSTREAM h = BASS_CD_StreamCreate(c.drive, c.track, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), expected.size());
    EXPECT_TRUE(DecodeRest(h) == expected);
    // Seeks to odd sample frames land exactly.
    for (const uint64_t frame : {uint64_t{1}, uint64_t{12345}, uint64_t{expected.size() / 4 - 301}}) {
      SCOPED_TRACE(frame);
      ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 4, BASS_POS_BYTE));
      const std::vector<uint8_t> got = DecodeRest(h, 4 * 1000);
      const size_t n = std::min<size_t>(4 * 1000, expected.size() - frame * 4);
      ASSERT_EQ(got.size(), n);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<ptrdiff_t>(frame * 4)));
    }
    BASS_StreamFree(h);
  }
}

TEST_F(CdImages, TrackStreamPlaysWithLevelsAndTags) {
  const HSTREAM h = BASS_CD_StreamCreate(0, 0, 0);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  float rate = 0;
  EXPECT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_FREQ, &rate));
  EXPECT_EQ(rate, 44100.0f);
  ASSERT_TRUE(BASS_ChannelPlay(h, 0));
  EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0; }));
  const uint32_t level = BASS_ChannelGetLevel(h);
  EXPECT_GT(level & 0xFFFF, 8000u);  // a sine at half of full scale
  EXPECT_GT(level >> 16, 8000u);
  ASSERT_TRUE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
  EXPECT_STREQ(TAGS_Read(h, "%ARTI - %TITL (%ALBM) #%TRCK"), "Band One - Tone One (Fixture Disc) #1");
  // Track 2 has no performer of its own: the disc's stands in.
  const HSTREAM two = BASS_CD_StreamCreate(0, 1, BASS_STREAM_DECODE);
  EXPECT_STREQ(TAGS_Read(two, "%ARTI - %TITL"), "Fixture Band - Caf\xC3\xA9 Two");
  const HSTREAM known = BASS_CD_StreamCreate(3, 0, BASS_STREAM_DECODE);
  EXPECT_EQ(TAGS_Read(known, "%TITL"), nullptr);  // a disc without CD-TEXT has no tags
}

TEST_F(CdImages, FreeOldFreesTheDrivesOlderStream) {
  ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_CD_FREEOLD, 0));
  const HSTREAM a = BASS_CD_StreamCreate(0, 0, BASS_STREAM_DECODE);
  const HSTREAM b = BASS_CD_StreamCreate(0, 1, BASS_STREAM_DECODE);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(BASS_ChannelGetLength(a, BASS_POS_BYTE), ~uint64_t{0});  // both live
  ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_CD_FREEOLD, 1));
  const HSTREAM other = BASS_CD_StreamCreate(1, 0, BASS_STREAM_DECODE);
  const HSTREAM c = BASS_CD_StreamCreate(0, 2, BASS_STREAM_DECODE);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(BASS_ChannelGetLength(b, BASS_POS_BYTE), ~uint64_t{0});
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_NE(BASS_ChannelGetLength(other, BASS_POS_BYTE), ~uint64_t{0});  // another drive's stream stays
  BASS_SetConfig(BASS_CONFIG_CD_FREEOLD, 0);
}

TEST_F(CdImages, TheSettingIsReadAtEveryStart) {
  EXPECT_EQ(DriveCount(), std::size(kImages));
  const std::string known = CdFixture("known.cue");
  auto countWith = [](const std::string& setting) {
    setenv("AUDIO_ENGINE_CD_DRIVES", setting.c_str(), 1);
    EXPECT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    return DriveCount();
  };
  EXPECT_EQ(countWith("images:" + known), 1u);
  EXPECT_STREQ(BASS_CD_GetID(0, BASS_CDID_CDDB), "3404f606");
  EXPECT_EQ(countWith("images:" + known + "::" + known), 2u);
  // The machine's drives (none on most test machines) come first, the images after them.
  const uint32_t machine = countWith("system");
  EXPECT_EQ(countWith(""), machine);
  EXPECT_EQ(countWith("all:" + known), machine + 1);
  EXPECT_STREQ(BASS_CD_GetID(machine, BASS_CDID_CDDB), "3404f606");
  EXPECT_EQ(countWith("nonsense"), 0u);
}

}  // namespace
}  // namespace api_test
