// The 16-bit reads of decode-only streams give exactly what the float reads give through the engine's
// 16-bit conversion (MPEG audio: what its library's own 16-bit synthesis gives, the same samples), whether
// the decoder copies its stored samples (16-bit little-endian PCM) or converts, from a file and from memory,
// after a seek and up to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/pcm16.h"
#include "tests/engine/decode_util.h"

namespace {

using decode_test::Source;

std::vector<int16_t> ReadAllPcm16(engine::Decoder& decoder, size_t chunk) {
  const uint32_t channels = decoder.Format().channels;
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(chunk * channels);
  while (const size_t n = decoder.ReadPcm16(buffer.data(), chunk))
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n * channels));
  return out;
}

// The fixture opened, with what a second decoder of it gives through float reads from start to end;
// null when either does not open.
std::unique_ptr<decode_test::Opened> OpenBesideItsFloats(const char* file, Source source,
                                                         std::vector<float>* floats) {
  auto reference = decode_test::OpenFixture(file, source);
  auto opened = decode_test::OpenFixture(file, source);
  if (!reference->result.decoder || !opened->result.decoder) return nullptr;
  *floats = decode_test::DecodeAll(*reference->result.decoder);
  return opened;
}

class DecodePcm16 : public testing::TestWithParam<std::tuple<const char*, Source>> {};

TEST_P(DecodePcm16, MatchesTheFloatReadAfterASeekAndToTheEnd) {
  const auto [file, source] = GetParam();
  std::vector<float> floats;
  auto opened = OpenBesideItsFloats(file, source, &floats);
  ASSERT_NE(opened, nullptr);
  std::vector<int16_t> expected(floats.size());
  std::transform(floats.begin(), floats.end(), expected.begin(), engine::ToPcm16);
  const uint32_t channels = (*opened)->Format().channels;

  EXPECT_EQ(ReadAllPcm16(*opened->result.decoder, 1237), expected);
  const uint64_t target = 12345;
  ASSERT_TRUE((*opened)->Seek(target));
  const std::vector<int16_t> tail = ReadAllPcm16(*opened->result.decoder, 4096);
  ASSERT_EQ(tail.size(), expected.size() - target * channels);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(),
                         expected.begin() + static_cast<std::ptrdiff_t>(target * channels)));
}

// A caller may switch between the two kinds of read, and a decoder that keeps part of a decoded block for
// the next read must hand it to either kind, and drop it at a seek.
TEST_P(DecodePcm16, FloatAnd16BitReadsInTurnGiveTheSameSamples) {
  const auto [file, source] = GetParam();
  std::vector<float> floats;
  auto opened = OpenBesideItsFloats(file, source, &floats);
  ASSERT_NE(opened, nullptr);
  engine::Decoder& decoder = *opened->result.decoder;
  const size_t channels = decoder.Format().channels;
  const size_t frames = floats.size() / channels;
  std::vector<float> gotFloats(4096 * channels);
  std::vector<int16_t> gotWords(4096 * channels);
  size_t position = 0;
  bool same = true;
  for (size_t step = 0; same; ++step) {
    if (step == 5) {
      position = frames / 3;  // a seek with part of a block still to be read
      ASSERT_TRUE(decoder.Seek(position));
    }
    const size_t want = step % 2 == 0 ? 333 : 1500;  // less, then more, than a packet
    const bool words = step % 4 < 2;
    const size_t n = words ? decoder.ReadPcm16(gotWords.data(), want) : decoder.Read(gotFloats.data(), want);
    if (n == 0) break;
    ASSERT_LE(position + n, frames);
    for (size_t i = 0; i < n * channels && same; ++i) {
      const float expected = floats[position * channels + i];
      same = words ? gotWords[i] == engine::ToPcm16(expected) : gotFloats[i] == expected;
    }
    EXPECT_TRUE(same) << "the read at frame " << position;
    position += n;
  }
  EXPECT_EQ(position, frames);
}

// MPEG audio's 16-bit reads are the library's own 16-bit synthesis: the samples of mpg123's 16-bit decode of
// the same file, after a switch from float reads too.
TEST(DecodePcm16Mp3, SamplesOfTheLibrarysOwn16BitDecode) {
  for (const char* file : {"tone44.mp3", "tone44_free400.mp3"}) {
    SCOPED_TRACE(file);
    const decode_test::Pcm reference =
        decode_test::ReadWav(decode_test::Fixture(std::string("ref16_") + file + ".wav"));
    std::vector<int16_t> expected(reference.samples.size());
    std::transform(reference.samples.begin(), reference.samples.end(), expected.begin(),
                   [](float s) { return static_cast<int16_t>(std::lrint(s * 32768.0f)); });
    auto opened = decode_test::OpenFixture(file, Source::Memory);
    ASSERT_TRUE(opened->result.decoder);
    EXPECT_EQ(ReadAllPcm16(*opened->result.decoder, 1000), expected);
    ASSERT_TRUE((*opened)->Seek(0));
    std::vector<float> first(500 * 2);
    ASSERT_EQ((*opened)->Read(first.data(), 500), 500u);
    const std::vector<int16_t> rest = ReadAllPcm16(*opened->result.decoder, 777);
    ASSERT_EQ(rest.size(), expected.size() - 1000);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + 1000)) << "after float reads";
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodePcm16,
                         testing::Combine(testing::Values("tone44.wav", "tone48m.wav", "tone44_s24.wav",
                                                          "tone44.aiff", "tone44_sowt.aifc", "tone44.flac",
                                                          "tone44_s24.flac", "tone44_flac.ogg",
                                                          "tone48m.flac", "tone44.mp3", "tone44.ogg",
                                                          "tone44.opus", "chain_same.ogg", "chain_mixed.ogg"),
                                          testing::Values(Source::File, Source::Memory)),
                         [](const testing::TestParamInfo<DecodePcm16::ParamType>& info) {
                           std::string name = std::get<0>(info.param);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name + "_" + decode_test::SourceName(std::get<1>(info.param));
                         });

}  // namespace
