// Chained Ogg files: the links play in order and gaplessly, the length is the sum of theirs, a later
// link of another rate and channel count comes in the first link's format, and the tags are the first
// link's.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "engine/decode/converted_decoder.h"
#include "tests/engine/decode_util.h"
#include "tests/engine/fake_source.h"

namespace {

using decode_test::DecodeAll;
using decode_test::OpenFixture;
using decode_test::Source;

// Amplitude of `hz` in one channel over [begin, begin + length) frames.
double ToneLevel(const std::vector<float>& all, uint32_t channels, uint32_t channel, uint32_t rate, double hz,
                 size_t begin, size_t length) {
  std::complex<double> sum;
  double weights = 0.0;
  for (size_t i = 0; i < length; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / length);
    const double phase = -2.0 * std::numbers::pi * hz * static_cast<double>(begin + i) / rate;
    sum += w * static_cast<double>(all[(begin + i) * channels + channel]) * std::polar(1.0, phase);
    weights += w;
  }
  return 2.0 * std::abs(sum) / weights;
}

class DecodeChainedOgg : public testing::TestWithParam<Source> {};

TEST_P(DecodeChainedOgg, SameFormatLinksPlayOneAfterTheOther) {
  auto chain = OpenFixture("chain_same.ogg", GetParam());
  ASSERT_TRUE(chain->result.decoder) << "error " << static_cast<int>(chain->result.error);
  const engine::AudioFormat& format = (*chain)->Format();
  EXPECT_EQ(format.rate, 44100u);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.frames, 66150u + 132300u);
  EXPECT_EQ((*chain)->Tags().title, "Stereo Tone");
  EXPECT_EQ((*chain)->Tags().artist, "Fixture Artist");
  // Gapless: the chain decodes to the links' own decodes, end to end.
  std::vector<float> expected = DecodeAll(*OpenFixture("link_tone44.ogg", Source::Memory)->result.decoder);
  const std::vector<float> second =
      DecodeAll(*OpenFixture("link_seek44.ogg", Source::Memory)->result.decoder);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_TRUE(DecodeAll(*chain->result.decoder) == expected);
}

TEST_P(DecodeChainedOgg, LaterLinkComesInTheFirstLinksFormat) {
  auto chain = OpenFixture("chain_mixed.ogg", GetParam());
  ASSERT_TRUE(chain->result.decoder) << "error " << static_cast<int>(chain->result.error);
  const engine::AudioFormat& format = (*chain)->Format();
  EXPECT_EQ(format.rate, 44100u);
  EXPECT_EQ(format.channels, 2u);
  // The mono link's 48000 frames at 48 kHz are 44100 at 44100 Hz.
  EXPECT_EQ(format.frames, 66150u + 44100u);
  const std::vector<float> all = DecodeAll(*chain->result.decoder);
  ASSERT_EQ(all.size(), format.frames * 2);
  const std::vector<float> first = DecodeAll(*OpenFixture("link_tone44.ogg", Source::Memory)->result.decoder);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
  // The mono link's 1 kHz tone at 0.5 on both channels, nothing at the first link's tones.
  for (uint32_t channel = 0; channel < 2; ++channel) {
    EXPECT_NEAR(ToneLevel(all, 2, channel, 44100, 1000.0, 66150 + 11025, 22050), 0.5, 0.02);
    EXPECT_LT(ToneLevel(all, 2, channel, 44100, 440.0, 66150 + 11025, 22050), 0.005);
  }
}

// A link in another rate lasts its own length at the first link's rate, rounded up to a whole frame: the
// frames whose place in the source lies inside it. The fixed-point step is a hair short of the exact
// ratio, so a count taken by it ran one frame long whenever the exact length was whole.
TEST(ConvertedLink, LastsItsOwnLengthAtTheNewRate) {
  struct Case {
    uint32_t from, to;
    uint64_t frames, expected;
  };
  const Case cases[] = {
      {8000, 48000, 4000, 24000},       {8000, 44100, 1001, 5519}, {48000, 44100, 48000, 44100},
      {44100, 48000, 66150, 72000},     {22050, 96000, 1, 5},      {96000, 8000, 12345, 1029},
      {11025, 44100, 100000, 400000},   {48000, 8000, 7, 2},       {44100, 22050, 3, 2},
      {32000, 44100, 5000000, 6890625},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<engine::testing::FakeDecoder>(c.from, 1, c.frames,
                                                               [](uint64_t, uint32_t) { return 0.25f; });
    std::unique_ptr<engine::Decoder> converted = engine::decode::ConvertDecoder(std::move(fake), c.to, 2);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->Format().frames, c.expected) << c.from << " to " << c.to << " Hz";
    if (c.frames > 100000) continue;  // the count alone; reading it all adds nothing
    std::vector<float> out(4096 * 2);
    uint64_t read = 0;
    while (const size_t n = converted->Read(out.data(), 4096)) read += n;
    EXPECT_EQ(read, c.expected) << c.from << " to " << c.to << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeChainedOgg, testing::Values(Source::File, Source::Memory),
                         [](const testing::TestParamInfo<Source>& info) {
                           return std::string(decode_test::SourceName(info.param));
                         });

}  // namespace
