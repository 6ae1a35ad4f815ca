// The 16-bit reads of decode-only streams give exactly what the float reads give through the engine's
// 16-bit conversion, whether the decoder copies its stored samples (16-bit little-endian PCM) or converts,
// from a file and from memory, after a seek and up to the end.
#include <gtest/gtest.h>

#include <algorithm>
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

class DecodePcm16 : public testing::TestWithParam<std::tuple<const char*, Source>> {};

TEST_P(DecodePcm16, MatchesTheFloatReadAfterASeekAndToTheEnd) {
  const auto [file, source] = GetParam();
  auto reference = decode_test::OpenFixture(file, source);
  auto opened = decode_test::OpenFixture(file, source);
  ASSERT_TRUE(reference->result.decoder && opened->result.decoder);
  const std::vector<float> floats = decode_test::DecodeAll(*reference->result.decoder);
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

INSTANTIATE_TEST_SUITE_P(Decode, DecodePcm16,
                         testing::Combine(testing::Values("tone44.wav", "tone48m.wav", "tone44_s24.wav",
                                                          "tone44.aiff", "tone44_sowt.aifc", "tone44.flac",
                                                          "tone44.mp3"),
                                          testing::Values(Source::File, Source::Memory)),
                         [](const testing::TestParamInfo<DecodePcm16::ParamType>& info) {
                           std::string name = std::get<0>(info.param);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name + "_" + decode_test::SourceName(std::get<1>(info.param));
                         });

}  // namespace
