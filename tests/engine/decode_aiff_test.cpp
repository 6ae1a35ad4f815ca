// AIFF layouts that the encoders behind our fixtures do not write: a sound chunk whose data starts after
// an offset, odd-sized chunks with their pad byte, chunks after the sound data, and a header that counts
// more frames than the file holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

struct Layout {
  const char* what;
  uint32_t headerFrames;  // the frame count in the common chunk
  uint32_t dataOffset;    // the sound chunk's offset field: bytes skipped before the first frame
  bool oddChunkFirst;     // a 3-byte annotation (with its pad byte) before the common chunk
  bool chunkAfterSound;
  uint64_t expectedFrames;
};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
// One byte at a time: GCC 12's overflow warning misfires on a range insert here under ThreadSanitizer.
void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

constexpr int16_t kSamples[] = {1, -2, 300, -32768, 32767, 12345, -7, 0, 99, -99};

// A mono 16-bit 8000 Hz AIFF holding kSamples.
std::vector<uint8_t> MakeAiff(const Layout& layout) {
  std::vector<uint8_t> body;
  PutId(body, "AIFF");
  if (layout.oddChunkFirst) {
    PutId(body, "ANNO");
    Put32(body, 3);
    body.insert(body.end(), {'a', 'b', 'c', 0});
  }
  PutId(body, "COMM");
  Put32(body, 18);
  body.insert(body.end(), {0, 1});  // channels
  Put32(body, layout.headerFrames);
  body.insert(body.end(), {0, 16});                                  // bits
  body.insert(body.end(), {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 8000 as an 80-bit float
  PutId(body, "SSND");
  Put32(body, 8 + layout.dataOffset + 2 * static_cast<uint32_t>(std::size(kSamples)));
  Put32(body, layout.dataOffset);
  Put32(body, 0);
  body.insert(body.end(), layout.dataOffset, 0x55);
  for (int16_t s : kSamples) {
    body.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    body.push_back(static_cast<uint8_t>(s & 0xFF));
  }
  if (layout.chunkAfterSound) {
    PutId(body, "APPL");
    Put32(body, 4);
    PutId(body, "abcd");
  }
  std::vector<uint8_t> file;
  PutId(file, "FORM");
  Put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(DecodeAiff, ReadsTheSoundDataWhereverItStarts) {
  const Layout layouts[] = {
      {"plain", 10, 0, false, false, 10},
      {"data offset", 10, 5, false, false, 10},
      {"odd chunk before the header", 10, 0, true, false, 10},
      {"chunk after the sound", 10, 3, true, true, 10},
      {"header counts more than the file holds", 1000, 0, false, false, 10},
      {"header counts fewer", 4, 0, false, true, 4},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    const std::vector<uint8_t> bytes = MakeAiff(layout);
    engine::MediaSource source;
    source.memory = bytes.data();
    source.size = bytes.size();
    engine::OpenResult result = engine::OpenDecoder(source, decode_test::kAllCodecs);
    ASSERT_TRUE(result.decoder) << "error " << static_cast<int>(result.error);
    EXPECT_EQ(result.decoder->Format().rate, 8000u);
    ASSERT_EQ(result.decoder->Format().frames, layout.expectedFrames);
    const std::vector<float> all = decode_test::DecodeAll(*result.decoder, 3);
    ASSERT_EQ(all.size(), layout.expectedFrames);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], kSamples[i] / 32768.0f) << "frame " << i;
    ASSERT_TRUE(result.decoder->Seek(2));
    float frame = 0;
    ASSERT_EQ(result.decoder->Read(&frame, 1), 1u);
    EXPECT_EQ(frame, kSamples[2] / 32768.0f);
  }
}

}  // namespace
