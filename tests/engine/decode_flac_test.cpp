// FLAC streams whose headers leave something open that the decoder has to find out itself.
#include <gtest/gtest.h>

#include "tests/engine/decode_util.h"

namespace {

using decode_test::DecodeAll;
using decode_test::Fixture;
using decode_test::ReadBytes;

engine::OpenResult OpenMemory(const std::vector<uint8_t>& bytes) {
  engine::MediaSource source;
  source.memory = bytes.data();
  source.size = bytes.size();
  return engine::OpenDecoder(source, decode_test::kAllCodecs);
}

// An encoder that cannot seek back writes STREAMINFO with a total of 0 samples: the length is then counted
// from the frame headers, and decoding and seeking work as with a known length.
TEST(DecodeFlac, CountsTheLengthWhenStreamInfoLeavesItOpen) {
  const std::vector<uint8_t> whole = ReadBytes(Fixture("tone44.flac"));
  ASSERT_GT(whole.size(), 26u);
  ASSERT_EQ(std::string(whole.begin(), whole.begin() + 4), "fLaC");
  ASSERT_EQ(whole[4] & 0x7F, 0) << "the first metadata block is STREAMINFO";
  std::vector<uint8_t> open = whole;
  // STREAMINFO's 36-bit total starts in the low nibble of its 14th byte (file offset 8 + 13).
  open[21] &= 0xF0;
  for (size_t i = 22; i < 26; ++i) open[i] = 0;

  engine::OpenResult known = OpenMemory(whole);
  engine::OpenResult counted = OpenMemory(open);
  ASSERT_TRUE(known.decoder);
  ASSERT_TRUE(counted.decoder) << static_cast<int>(counted.error);
  EXPECT_EQ(counted.decoder->Format().frames, 66150u);
  const std::vector<float> expected = DecodeAll(*known.decoder);
  EXPECT_EQ(DecodeAll(*counted.decoder), expected);

  const uint64_t target = 44101;
  ASSERT_TRUE(counted.decoder->Seek(target));
  std::vector<float> got(1000 * 2);
  ASSERT_EQ(counted.decoder->Read(got.data(), 1000), 1000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + target * 2));
}

}  // namespace
