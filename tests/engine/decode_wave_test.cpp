// WAV layouts that the encoders behind our fixtures do not write: the extensible format chunk, RF64 with
// its sizes in a ds64 chunk, a stream whose writer never filled in the audio's size, and tags in an INFO
// list or an ID3 chunk behind the audio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

constexpr int16_t kSamples[] = {1, -2, 300, -32768, 32767, 12345, -7, 0, 99, -99};

struct Layout {
  const char* what;
  bool extensible;
  bool rf64;
  uint32_t dataSize;      // as written in the audio chunk's header
  const char* tagsAfter;  // "INFO", "ID3" or none
};

// A mono 16-bit 8000 Hz WAV holding kSamples.
std::vector<uint8_t> MakeWav(const Layout& layout) {
  std::vector<uint8_t> out;
  PutId(out, layout.rf64 ? "RF64" : "RIFF");
  Put32(out, layout.rf64 ? 0xFFFFFFFF : 0);  // the RIFF size is not read
  PutId(out, "WAVE");
  if (layout.rf64) {
    PutId(out, "ds64");
    Put32(out, 28);
    for (uint32_t v : {0u, 0u, uint32_t{sizeof kSamples}, 0u, 10u, 0u, 0u}) Put32(out, v);
  }
  PutId(out, "fmt ");
  Put32(out, layout.extensible ? 40 : 16);
  Put16(out, layout.extensible ? 0xFFFE : 1);
  Put16(out, 1);
  Put32(out, 8000);
  Put32(out, 16000);
  Put16(out, 2);
  Put16(out, 16);
  if (layout.extensible) {
    Put16(out, 22);
    Put16(out, 16);  // valid bits
    Put32(out, 4);   // front centre
    const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    out.insert(out.end(), std::begin(pcm), std::end(pcm));
  }
  PutId(out, "data");
  Put32(out, layout.dataSize);
  for (int16_t s : kSamples) Put16(out, static_cast<uint16_t>(s));
  const std::string tags = layout.tagsAfter ? layout.tagsAfter : "";
  if (tags == "INFO") {
    PutId(out, "LIST");
    Put32(out, 4 + 8 + 6);
    PutId(out, "INFO");
    PutId(out, "INAM");
    Put32(out, 5);
    out.insert(out.end(), {'T', 'i', 't', 'l', 0, 0});
  } else if (tags == "ID3") {
    // An ID3v2.3 tag of one text frame, TIT2 "Title" in ISO-8859-1.
    const uint8_t id3[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0,   16,  'T', 'I', 'T',
                           '2', 0,   0,   0, 6, 0, 0, 0, 'T', 'i', 't', 'l', 'e'};
    PutId(out, "id3 ");
    Put32(out, sizeof id3);
    out.insert(out.end(), std::begin(id3), std::end(id3));
  }
  return out;
}

TEST(DecodeWave, ReadsEachLayoutExactly) {
  constexpr uint32_t kBytes = sizeof kSamples;
  const struct {
    Layout layout;
    const char* title;
  } cases[] = {
      {{"plain", false, false, kBytes, nullptr}, ""},
      {{"extensible", true, false, kBytes, nullptr}, ""},
      {{"RF64 sizes in ds64", false, true, 0xFFFFFFFF, nullptr}, ""},
      {{"size never written", false, false, 0, nullptr}, ""},
      {{"INFO list behind the audio", false, false, kBytes, "INFO"}, "Titl"},
      {{"ID3 chunk behind the audio", true, false, kBytes, "ID3"}, "Title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.what);
    const std::vector<uint8_t> bytes = MakeWav(c.layout);
    engine::MediaSource source;
    source.memory = bytes.data();
    source.size = bytes.size();
    engine::OpenResult result = engine::OpenDecoder(source, decode_test::kAllCodecs);
    ASSERT_TRUE(result.decoder) << "error " << static_cast<int>(result.error);
    EXPECT_EQ(result.decoder->Format().rate, 8000u);
    EXPECT_EQ(result.decoder->Format().codec, engine::Codec::Wav);
    EXPECT_EQ(result.decoder->Tags().title, c.title);
    ASSERT_EQ(result.decoder->Format().frames, std::size(kSamples));
    const std::vector<float> all = decode_test::DecodeAll(*result.decoder, 3);
    ASSERT_EQ(all.size(), std::size(kSamples));
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], kSamples[i] / 32768.0f) << "frame " << i;
  }
}

}  // namespace
