// Chained Ogg files: the links play in order and gaplessly, the length is the sum of theirs, a later
// link of another rate and channel count comes in the first link's format, and the tags are the first
// link's.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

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
  // The mono link decodes to 47872 frames (its encoder starts the stream 128 frames in): 43983 at
  // 44100 Hz, rounded up.
  EXPECT_EQ(format.frames, 66150u + 43983u);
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

INSTANTIATE_TEST_SUITE_P(Decode, DecodeChainedOgg, testing::Values(Source::File, Source::Memory),
                         [](const testing::TestParamInfo<Source>& info) {
                           return std::string(decode_test::SourceName(info.param));
                         });

}  // namespace
