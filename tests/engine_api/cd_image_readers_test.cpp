// One six-track disc as a CUE sheet (the engine's own reader), a cdrdao TOC file and a Nero image (both
// read by libcdio's image drivers through the code that reads a machine's drive, audio through paranoia):
// one table of what the disc holds, the same answers from every reader. The identifiers were computed
// from the layout by the published CDDB and MusicBrainz rules, independently of the engine.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "api_support.h"
#include "cd_library.h"

namespace api_test {
namespace {

constexpr uint32_t kSector = 2352;

struct Reader {
  const char* image;
  bool cdText;  // libcdio reads no CD-TEXT from a Nero image's chunks of it; ours carries none
};
const Reader kReaders[] = {{"six.cue", true}, {"six.toc", true}, {"six.nrg", false}};

// The disc: INDEX 01 of each track and the lead-out, in sectors, as six.bin holds them.
const uint32_t kStarts[] = {0, 230, 410, 605, 725, 885, 1095};

class CdImageReaders : public EngineTest {
 protected:
  void SetUp() override {
    std::string setting = "images";
    for (const Reader& r : kReaders) setting.append(":").append(FIXTURE_DIR "/cd/").append(r.image);
    setenv("AUDIO_ENGINE_CD_DRIVES", setting.c_str(), 1);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    unsetenv("AUDIO_ENGINE_CD_DRIVES");
  }
};

std::string Listing(const char* texts) {
  std::string all;
  for (const char* p = texts; p && *p; p += std::strlen(p) + 1) all.append(p).append("|");
  return all;
}

std::vector<uint8_t> Decode(HSTREAM h, size_t limit) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(65536);
  while (out.size() < limit) {
    const uint32_t want = static_cast<uint32_t>(std::min(buffer.size(), limit - out.size()));
    const uint32_t got = BASS_ChannelGetData(h, buffer.data(), want);
    if (got == ~uint32_t{0} || got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  }
  return out;
}

TEST_F(CdImageReaders, EveryReaderGivesTheSameDisc) {
  const std::vector<uint8_t> bin = ReadFile(FIXTURE_DIR "/cd/six.bin");
  ASSERT_EQ(bin.size(), size_t{kStarts[6]} * kSector);
  for (uint32_t drive = 0; drive < std::size(kReaders); ++drive) {
    const Reader& reader = kReaders[drive];
    SCOPED_TRACE(reader.image);
    ASSERT_TRUE(BASS_CD_IsReady(drive)) << BASS_CD_GetProblem(drive);
    ASSERT_EQ(BASS_CD_GetTracks(drive), 6u);
    for (uint32_t t = 0; t < 6; ++t)
      EXPECT_EQ(BASS_CD_GetTrackLength(drive, t), (kStarts[t + 1] - kStarts[t]) * kSector) << "track " << t;
    EXPECT_STREQ(BASS_CD_GetID(drive, BASS_CDID_CDDB), "15000e06");
    EXPECT_STREQ(BASS_CD_GetID(drive, BASS_CDID_CDDB2), "15000e06 6 150 380 560 755 875 1035 16");
    EXPECT_STREQ(BASS_CD_GetID(drive, BASS_CDID_MUSICBRAINZ), "PMk0VlVglKe5l7zAlIxnnORRuHI-");
    EXPECT_STREQ(BASS_CD_GetID(drive, BASS_CDID_UPC), "0724384960651");
    EXPECT_STREQ(BASS_CD_GetID(drive, BASS_CDID_ISRC + 0), "USQF12400011");
    EXPECT_STREQ(BASS_CD_GetID(drive, BASS_CDID_ISRC + 3), "USQF12400014");
    EXPECT_EQ(BASS_CD_GetID(drive, BASS_CDID_ISRC + 1), nullptr);
    if (reader.cdText) {
      // The TOC file's CD-TEXT is Latin-1: it reads as the CUE sheet's UTF-8.
      EXPECT_EQ(Listing(BASS_CD_GetID(drive, BASS_CDID_TEXT)),
                "TITLE0=Six Disc|PERFORMER0=Six Band|SONGWRITER0=Six Writer|COMPOSER0=Six Composer|"
                "ARRANGER0=Six Arranger|MESSAGE0=Six Message|UPC_EAN0=0724384960651|TITLE1=Six One|"
                "PERFORMER1=Player One|TITLE2=Caf\xC3\xA9 Six|TITLE3=Six Three|PERFORMER3=Player Three|"
                "TITLE4=Six Four|TITLE5=Six Five|TITLE6=Six Six|PERFORMER6=Player Six|");
    }
    for (uint32_t t = 0; t < 6; ++t) {
      SCOPED_TRACE(testing::Message() << "track " << t);
      const HSTREAM h = BASS_CD_StreamCreate(drive, t, BASS_STREAM_DECODE);
      ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
      const size_t from = size_t{kStarts[t]} * kSector, to = size_t{kStarts[t + 1]} * kSector;
      const std::vector<uint8_t> whole = Decode(h, SIZE_MAX);
      EXPECT_TRUE(whole.size() == to - from && std::equal(whole.begin(), whole.end(), bin.begin() + from));
      // A seek to an odd frame, then a read across a sector boundary.
      const uint64_t frame = 12345 % ((to - from) / 4 - 1000);
      ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 4, BASS_POS_BYTE));
      const std::vector<uint8_t> part = Decode(h, 4000);
      EXPECT_TRUE(part.size() == 4000 && std::equal(part.begin(), part.end(),
                                                    bin.begin() + static_cast<ptrdiff_t>(from + frame * 4)));
      BASS_StreamFree(h);
    }
  }
}

// Images libcdio cannot read are drives without a disc, as a broken CUE sheet is, and say so; the kind
// of image goes by the name's ending, in any case.
TEST_F(CdImageReaders, UnreadableImagesAreDrivesWithoutADisc) {
  char folder[] = "/tmp/cd-readers-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  for (const char* name : {"/junk.toc", "/junk.NRG"}) {
    std::ofstream(dir + name) << "CD_DA\nTRACK AUDIO\nFILE \"nowhere.bin\" 0 00:01:00\n";
  }
  const struct {
    std::string path;
    const char* problem;  // empty: the drive is ready
  } cases[] = {
      {dir + "/absent.toc", "absent.toc: not a cdrdao TOC file that can be read"},
      {dir + "/junk.toc", "junk.toc: not a cdrdao TOC file that can be read"},
      {dir + "/junk.NRG", "junk.NRG: not a Nero image that can be read"},
      {FIXTURE_DIR "/cd/six.bin", "six.bin: not a CUE sheet"},  // any other name is taken for a sheet
      {FIXTURE_DIR "/cd/six.toc", ""},
  };
  std::string setting = "images";
  for (const auto& c : cases) setting += ":" + c.path;
  setenv("AUDIO_ENGINE_CD_DRIVES", setting.c_str(), 1);
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  for (uint32_t drive = 0; drive < std::size(cases); ++drive) {
    SCOPED_TRACE(cases[drive].path);
    const std::string problem = cases[drive].problem;
    EXPECT_EQ(BASS_CD_IsReady(drive), problem.empty());
    EXPECT_NE(std::string(BASS_CD_GetProblem(drive)).find(problem), std::string::npos)
        << BASS_CD_GetProblem(drive);
    if (problem.empty()) continue;
    EXPECT_EQ(BASS_CD_GetTracks(drive), ~uint32_t{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCD);
    EXPECT_EQ(BASS_CD_StreamCreate(drive, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCD);
  }
  for (const char* name : {"/junk.toc", "/junk.NRG"}) std::remove((dir + name).c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace api_test
