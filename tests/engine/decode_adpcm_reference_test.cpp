// ADPCM songs decoded by the engine against libsndfile, which reads them on its own: every sample of a
// straight decode the same, so that the exact seeks of the seek table land on the audio the format
// defines, not on one library's reading of it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

using decode_test::OpenFixture;
using decode_test::Source;

std::vector<int16_t> SndfileDecode(const std::string& path, int* channels) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  samples.resize(static_cast<size_t>(got * info.channels));
  *channels = info.channels;
  return samples;
}

class AdpcmReference : public testing::TestWithParam<const char*> {};

TEST_P(AdpcmReference, StraightDecodeIsLibsndfiles) {
  int channels = 0;
  const std::vector<int16_t> reference = SndfileDecode(decode_test::Fixture(GetParam()), &channels);
  ASSERT_FALSE(reference.empty()) << "libsndfile cannot read " << GetParam();
  auto opened = OpenFixture(GetParam(), Source::File);
  ASSERT_TRUE(opened->result.decoder) << "error " << static_cast<int>(opened->result.error);
  ASSERT_EQ((*opened)->Format().channels, static_cast<uint32_t>(channels));
  const std::vector<float> got = decode_test::DecodeAll(*opened->result.decoder);
  // libsndfile decodes whole blocks; a count of frames in the header (WAV's fact chunk) may end the song
  // inside the last one.
  ASSERT_LE(got.size(), reference.size());
  ASSERT_GT(got.size() + static_cast<size_t>(channels) * 4096, reference.size());
  size_t wrong = 0;
  size_t first = got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] * 32768.0f != static_cast<float>(reference[i])) {
      first = std::min(first, i);
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "samples unlike libsndfile's, the first at frame " << first / channels;
}

INSTANTIATE_TEST_SUITE_P(Decode, AdpcmReference,
                         testing::Values("seek8m_msadpcm.wav", "seek44_msadpcm.wav", "seek44_ima4.aifc"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
