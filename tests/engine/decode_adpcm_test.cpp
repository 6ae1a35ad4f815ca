// ADPCM songs (MS ADPCM and IMA ADPCM in WAV, ima4 in AIFF-C), which the engine decodes block by block:
// a straight decode held against libsndfile, which reads them on its own (so that the exact seeks of the
// seek table land on the audio the format defines, not on one library's reading of it); a song cut inside
// a block; and blocks whose headers are damaged.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

using decode_test::OpenFixture;
using decode_test::Source;

struct AdpcmCase {
  const char* file;
  size_t blockFrames;  // what a whole block decodes to
};
void PrintTo(const AdpcmCase& c, std::ostream* os) { *os << c.file; }

const AdpcmCase kAdpcmCases[] = {
    {"seek8m_msadpcm.wav", 2036},  // by ffmpeg, whose blocks predict from the last sample alone
    {"seek44_msadpcm.wav", 2036},  // by sox, whose predictors round
    {"seek44_ima.wav", 505},
    {"seek44_ima4.aifc", 64},
};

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

// Where the blocks start and how long one is, read from the headers without the engine.
struct Blocks {
  size_t start = 0;
  size_t align = 0;
};
Blocks FindBlocks(const std::vector<uint8_t>& bytes) {
  auto le = [&](size_t at, int n) {
    size_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
    return v;
  };
  auto be = [&](size_t at, int n) {
    size_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
    return v;
  };
  const bool riff = std::memcmp(bytes.data(), "RIFF", 4) == 0;
  Blocks blocks;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const size_t size = riff ? le(at + 4, 4) : be(at + 4, 4);
    const uint8_t* id = &bytes[at];
    if (riff && std::memcmp(id, "fmt ", 4) == 0) blocks.align = le(at + 20, 2);
    if (riff && std::memcmp(id, "data", 4) == 0) blocks.start = at + 8;
    if (!riff && std::memcmp(id, "COMM", 4) == 0) blocks.align = 34 * be(at + 8, 2);
    if (!riff && std::memcmp(id, "SSND", 4) == 0) blocks.start = at + 16 + be(at + 8, 4);
    at += 8 + size + (size & 1);
  }
  return blocks;
}

std::unique_ptr<engine::Decoder> OpenImage(const std::vector<uint8_t>& image) {
  engine::MediaSource media;
  media.memory = image.data();
  media.size = image.size();
  return std::move(engine::OpenDecoder(media, decode_test::kAllCodecs).decoder);
}

class AdpcmDecode : public testing::TestWithParam<AdpcmCase> {};

TEST_P(AdpcmDecode, StraightDecodeIsLibsndfiles) {
  int channels = 0;
  const std::vector<int16_t> reference = SndfileDecode(decode_test::Fixture(GetParam().file), &channels);
  ASSERT_FALSE(reference.empty()) << "libsndfile cannot read " << GetParam().file;
  auto opened = OpenFixture(GetParam().file, Source::File);
  ASSERT_TRUE(opened->result.decoder) << "error " << static_cast<int>(opened->result.error);
  ASSERT_EQ((*opened)->Format().channels, static_cast<uint32_t>(channels));
  const std::vector<float> got = decode_test::DecodeAll(*opened->result.decoder);
  // libsndfile decodes whole blocks; a count of frames in the header (WAV's fact chunk) may end the song
  // inside the last one.
  ASSERT_LE(got.size(), reference.size());
  ASSERT_GT(got.size() + GetParam().blockFrames * static_cast<size_t>(channels), reference.size());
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

// Cut half way into its eleventh block, the song ends with what that half holds: its length at open is
// what a decode gives, and the samples are the whole song's.
TEST_P(AdpcmDecode, CutInsideABlockEndsWithWhatThePartHolds) {
  const std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture(GetParam().file));
  const Blocks blocks = FindBlocks(bytes);
  ASSERT_GT(blocks.align, 0u);
  auto whole = OpenImage(bytes);
  ASSERT_TRUE(whole);
  const std::vector<float> all = decode_test::DecodeAll(*whole);
  const uint32_t channels = whole->Format().channels;

  const std::vector<uint8_t> cut(
      bytes.begin(),
      bytes.begin() + static_cast<std::ptrdiff_t>(blocks.start + 10 * blocks.align + blocks.align / 2));
  auto part = OpenImage(cut);
  ASSERT_TRUE(part);
  const uint64_t announced = part->Format().frames;
  const std::vector<float> got = decode_test::DecodeAll(*part);
  EXPECT_EQ(got.size() / channels, announced);
  EXPECT_GE(announced, 10 * GetParam().blockFrames);
  EXPECT_LT(announced, 11 * GetParam().blockFrames);
  ASSERT_LE(got.size(), all.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
  ASSERT_TRUE(part->Seek(announced));
  float sample[64];
  EXPECT_EQ(part->Read(sample, 1), 0u);
}

// Headers of all ones in every block (step indexes past the table, a predictor the header does not list,
// a negative scale): the song keeps its length, every block decodes on its own, and a seek lands on
// what a straight decode gives.
TEST_P(AdpcmDecode, DamagedBlockHeadersDecodeAndSeek) {
  std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture(GetParam().file));
  const Blocks blocks = FindBlocks(bytes);
  ASSERT_GT(blocks.align, 0u);
  auto original = OpenImage(bytes);
  ASSERT_TRUE(original);
  const uint64_t frames = original->Format().frames;
  const uint32_t channels = original->Format().channels;
  const size_t header = blocks.align == 34 * channels ? 2 : 7 * channels;  // covers both ADPCM headers
  for (size_t at = blocks.start; at + blocks.align <= bytes.size(); at += blocks.align) {
    if (blocks.align == 34 * channels) {
      for (uint32_t c = 0; c < channels; ++c) std::fill_n(&bytes[at + 34 * c], header, 0xFF);
    } else {
      std::fill_n(&bytes[at], header, 0xFF);
    }
  }
  auto damaged = OpenImage(bytes);
  ASSERT_TRUE(damaged);
  const std::vector<float> all = decode_test::DecodeAll(*damaged);
  ASSERT_EQ(all.size() / channels, frames);
  const uint64_t target = frames / 3 + 17;
  std::vector<float> got(1000 * channels);
  ASSERT_TRUE(damaged->Seek(target));
  ASSERT_EQ(damaged->Read(got.data(), 1000), 1000u);
  EXPECT_TRUE(
      std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(target * channels)));
}

// Without a fact chunk to count its frames, a WAV song is as long as its blocks decode to, as libsndfile
// reads it, not as long as the data would be at four bits a sample.
TEST(AdpcmDecodeLength, WithoutAFactChunkIsWhatTheBlocksHold) {
  for (const char* file : {"seek44_ima.wav", "seek44_msadpcm.wav"}) {
    std::vector<uint8_t> bytes = decode_test::ReadBytes(decode_test::Fixture(file));
    const auto fact = std::search(bytes.begin(), bytes.end(), "fact", "fact" + 4);
    ASSERT_NE(fact, bytes.end()) << file;
    std::copy_n("junk", 4, fact);
    const std::string path = testing::TempDir() + "/nofact_" + file;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    int channels = 0;
    const std::vector<int16_t> reference = SndfileDecode(path, &channels);
    ASSERT_GT(channels, 0) << file;
    auto opened = OpenImage(bytes);
    ASSERT_TRUE(opened) << file;
    EXPECT_EQ(opened->Format().frames, reference.size() / static_cast<size_t>(channels)) << file;
    EXPECT_EQ(decode_test::DecodeAll(*opened).size(), reference.size()) << file;
    std::remove(path.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, AdpcmDecode, testing::ValuesIn(kAdpcmCases),
                         [](const testing::TestParamInfo<AdpcmCase>& info) {
                           std::string name = info.param.file;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
