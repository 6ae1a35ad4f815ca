// Seeks all over songs of every format and a few encoders and settings, each held against a straight
// decode of the same song: after a seek the next samples are the very samples at that place in a decode
// from the start, the last few hundred frames and the exact end included, and no read runs past the
// length announced at open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

using decode_test::OpenFixture;
using decode_test::Source;

struct SeekCase {
  const char* file;
  uint64_t frames;  // the exact length, 0 where it is the encoder's choice (whole MP3 frames, WMA)
  // A song of the same frames without the bytes around or between them, whose length (times `copies`)
  // this one must have: tag bytes and damage that look like frames are not audio.
  const char* untagged = nullptr;
  uint64_t copies = 1;
  // Damage took frames that the song's length header counts: the song ends that much before its length.
  bool framesLost = false;
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.file; }

const SeekCase kSeekCases[] = {
    {"seek44.wav", 132300},
    {"seek44.aiff", 132300},
    {"seek44.flac", 132300},
    {"seek44.ogg", 132300},
    {"seek22m.ogg", 66150},
    {"seek48.ogg", 144000},
    {"tone48m.ogg", 48000},
    {"onepage8m.ogg", 4000},
    {"seek_vbr.mp3", 132300},
    {"seek_noxing.mp3", 0},
    {"tone22m.mp3", 22050},
    {"seek48.opus", 144000},
    {"seek22m.opus", 144000},
    {"tone44_flac.ogg", 66150},
    {"seek44_managed.ogg", 132300},
    {"seek_vbr_noxing.mp3", 0},
    {"seek22m_vbr_noxing.mp3", 0},
    {"seek_tagged_noxing.mp3", 0, "seek_noxing.mp3"},
    {"seek22m_tagged_noxing.mp3", 0, "seek22m_vbr_noxing.mp3"},
    {"seek_damaged_noxing.mp3", 0, "seek_noxing.mp3"},
    {"seek22m_damaged_noxing.mp3", 0, "seek22m_vbr_noxing.mp3"},
    {"seek22m_twice_noxing.mp3", 0, "seek22m_vbr_noxing.mp3", 2},
    {"tone44_free320.mp3", 66150},
    {"tone44_free400.mp3", 66150},
    {"tone44_free400_noxing.mp3", 0},
    {"seek_damaged2k_noxing.mp3", 0},
    {"seek_vbr_damaged2k.mp3", 0, nullptr, 1, true},
    {"demo_damaged20k.mp3", 0, nullptr, 1, true},
    {"seek_vbr_between.mp3", 132300, "seek_vbr.mp3"},
    {"seek44.wma", 0},
    {"seek44_wmav1.wma", 0},
    {"tone48m.wma", 0},
    {"seek48_wmav2.wma", 0},
    {"seek48_wmav1.wma", 0},
    {"seek44_wmav2_32k.wma", 0},
    {"seek22m_wmav2.wma", 0},
    {"seek16m_wmav1.wma", 0},
    {"seek8m_msadpcm.wav", 24432},
    {"seek44_msadpcm.wav", 132300},
    {"seek44_mulaw.wav", 132300},
    {"seek44_ima.wav", 132300},
    {"seek44_ima4.aifc", 132352},
    {"chain_same.ogg", 198450},
    {"chain_mixed.ogg", 110250},
    {"chain_rates.ogg", 168000},
    {"chain_odd.ogg", 71669},
};

// 99 scattered targets (both directions, inside codec frames and pages), the last few hundred frames
// and the end itself.
std::vector<uint64_t> Targets(uint64_t frames) {
  std::vector<uint64_t> targets;
  uint64_t x = 12345;
  for (int i = 0; i < 99; ++i) {
    x = (x * 6364136223846793005u + 1442695040888963407u);
    targets.push_back((x >> 33) % frames);
  }
  for (uint64_t back : {577u, 300u, 299u, 100u, 2u, 1u, 0u})
    targets.push_back(frames - std::min(back, frames));
  return targets;
}

class DecodeSeekTable : public testing::TestWithParam<SeekCase> {};

TEST_P(DecodeSeekTable, EverySeekGivesTheStraightDecodesSamples) {
  auto whole = OpenFixture(GetParam().file, Source::Memory);
  ASSERT_TRUE(whole->result.decoder) << "error " << static_cast<int>(whole->result.error);
  const std::vector<float> all = decode_test::DecodeAll(*whole->result.decoder);
  const uint32_t channels = (*whole)->Format().channels;
  const uint64_t frames = all.size() / channels;
  if (GetParam().framesLost) {
    ASSERT_LT(frames, (*whole)->Format().frames);
  } else {
    ASSERT_EQ(frames, (*whole)->Format().frames);
  }
  if (GetParam().frames != 0) {
    ASSERT_EQ(frames, GetParam().frames);
  }
  if (GetParam().untagged != nullptr) {
    auto untagged = OpenFixture(GetParam().untagged, Source::Memory);
    ASSERT_TRUE(untagged->result.decoder);
    ASSERT_EQ(frames, GetParam().copies * (*untagged)->Format().frames);
  }

  auto opened = OpenFixture(GetParam().file, Source::File);
  ASSERT_TRUE(opened->result.decoder);
  engine::Decoder& decoder = *opened->result.decoder;
  // More than an MP3 frame and a long Vorbis block, read in two uneven parts.
  const size_t span = 2500;
  std::vector<float> got(span * channels);
  int wrong = 0;
  for (uint64_t target : Targets(frames)) {
    ASSERT_TRUE(decoder.Seek(target)) << "seek to " << target;
    size_t n = decoder.Read(got.data(), 1001);
    while (n < span) {
      const size_t m = decoder.Read(got.data() + n * channels, span - n);
      if (m == 0) break;
      n += m;
    }
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(span, frames - target));
    EXPECT_EQ(n, expected) << "seek to " << target << " of " << frames;
    if (n == frames - target) {
      EXPECT_EQ(decoder.Read(got.data(), 1), 0u) << "read past the end";
    }
    n = std::min(n, expected);
    double worst = 0.0;
    for (size_t i = 0; i < n * channels; ++i)
      worst = std::max(worst, static_cast<double>(std::abs(got[i] - all[target * channels + i])));
    if (worst != 0.0 && ++wrong <= 5) ADD_FAILURE() << "seek to " << target << ": off by up to " << worst;
  }
  EXPECT_EQ(wrong, 0) << "seeks that decode other samples than a decode from the start";
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeSeekTable, testing::ValuesIn(kSeekCases),
                         [](const testing::TestParamInfo<SeekCase>& info) {
                           std::string name = info.param.file;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// MP3 seeks that keep decoding with the open handle: short hops forward (the library goes on from where
// it is), a hop back within the frame just decoded, a seek that nothing is read after, the end, and the
// start. Each position (or, from -1, an offset in samples from where the last read ended) is held to the
// straight decode.
struct Hop {
  double at;      // a fraction of the song, or -1
  int64_t ahead;  // with -1: samples after the end of the last read
  size_t read;    // frames read after the seek
};
constexpr Hop kHops[] = {
    {0.5, 0, 1000},  {-1, 1, 700},   {-1, 2 * 1152, 500}, {-1, 9 * 1152, 500}, {-1, -600, 800},
    {0.2, 0, 0},     {0.7, 0, 1500}, {-1, 0, 300},        {1.0, 0, 0},         {0.01, 0, 900},
    {-1, 1152, 900}, {0.3, 0, 1},    {-1, 3 * 576, 2000},
};

class Mp3Hops : public testing::TestWithParam<const char*> {};

TEST_P(Mp3Hops, GiveTheStraightDecodesSamples) {
  auto whole = OpenFixture(GetParam(), Source::Memory);
  ASSERT_TRUE(whole->result.decoder);
  const std::vector<float> all = decode_test::DecodeAll(*whole->result.decoder);
  const uint32_t channels = (*whole)->Format().channels;
  const int64_t frames = static_cast<int64_t>(all.size() / channels);
  auto opened = OpenFixture(GetParam(), Source::File);
  ASSERT_TRUE(opened->result.decoder);
  engine::Decoder& decoder = *opened->result.decoder;
  int64_t end = 0;
  for (const Hop& hop : kHops) {
    const int64_t target = std::clamp<int64_t>(
        hop.at >= 0 ? static_cast<int64_t>(hop.at * static_cast<double>(frames)) : end + hop.ahead, 0,
        frames);
    ASSERT_TRUE(decoder.Seek(static_cast<uint64_t>(target))) << "seek to " << target;
    std::vector<float> got(hop.read * channels);
    size_t n = 0;
    while (n < hop.read) {
      const size_t m = decoder.Read(got.data() + n * channels, hop.read - n);
      if (m == 0) break;
      n += m;
    }
    ASSERT_EQ(static_cast<int64_t>(n), std::min<int64_t>(static_cast<int64_t>(hop.read), frames - target));
    for (size_t i = 0; i < n * channels; ++i) {
      ASSERT_EQ(got[i], all[static_cast<size_t>(target) * channels + i])
          << "seek to " << target << ", frame " << i / channels;
    }
    end = target + static_cast<int64_t>(n);
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, Mp3Hops,
                         testing::Values("seek_vbr.mp3", "seek_damaged_noxing.mp3",
                                         "seek22m_damaged_noxing.mp3", "seek22m_vbr_noxing.mp3",
                                         "tone22m.mp3", "seek_noxing.mp3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
