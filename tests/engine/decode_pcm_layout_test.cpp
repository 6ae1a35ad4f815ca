// WAV and AIFF layouts that the encoders behind our fixtures do not write. WAV: the extensible format
// chunk, RF64 with its sizes in a ds64 chunk, a stream whose writer never filled in the audio's size, and
// tags in an INFO list or an ID3 chunk behind the audio. AIFF: a sound chunk whose data starts after an
// offset, odd-sized chunks with their pad byte, chunks after the sound data, and a header that counts
// more or fewer frames than the file holds. Both: chunks with no body at all.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/engine/decode_util.h"

namespace {

constexpr int16_t kSamples[] = {1, -2, 300, -32768, 32767, 12345, -7, 0, 99, -99};
constexpr uint32_t kSampleBytes = sizeof kSamples;

// The bytes of a chunked file, written in its container's byte order.
struct Writer {
  bool bigEndian;
  std::vector<uint8_t> bytes;

  void Put16(uint32_t v) { PutInt(v, 2); }
  void Put32(uint32_t v) { PutInt(v, 4); }
  void PutInt(uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
      bytes.push_back(static_cast<uint8_t>(v >> 8 * (bigEndian ? size - 1 - i : i) & 0xFF));
  }
  // One byte at a time: GCC 12's overflow warning misfires on a range insert here under ThreadSanitizer.
  void PutId(const char* id) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(id[i]));
  }
  void Put(std::initializer_list<uint8_t> raw) { bytes.insert(bytes.end(), raw); }
  void PutSamples() {
    for (int16_t s : kSamples) Put16(static_cast<uint16_t>(s));
  }
};

struct WavLayout {
  bool extensible = false;
  bool rf64 = false;
  uint32_t dataSize = kSampleBytes;  // as written in the audio chunk's header
  const char* tagsAfter = "";        // "INFO", "ID3" or none
  const char* emptyChunk = nullptr;  // a chunk of this id with no body, before the format chunk
};

// A mono 16-bit 8000 Hz WAV holding kSamples.
std::vector<uint8_t> MakeWav(const WavLayout& layout) {
  Writer out{false, {}};
  out.PutId(layout.rf64 ? "RF64" : "RIFF");
  out.Put32(layout.rf64 ? 0xFFFFFFFF : 0);  // the RIFF size is not read
  out.PutId("WAVE");
  if (layout.rf64) {
    out.PutId("ds64");
    out.Put32(28);
    for (uint32_t v : {0u, 0u, kSampleBytes, 0u, 10u, 0u, 0u}) out.Put32(v);
  }
  if (layout.emptyChunk != nullptr) {
    out.PutId(layout.emptyChunk);
    out.Put32(0);
  }
  out.PutId("fmt ");
  out.Put32(layout.extensible ? 40 : 16);
  out.Put16(layout.extensible ? 0xFFFE : 1);
  out.Put16(1);
  out.Put32(8000);
  out.Put32(16000);
  out.Put16(2);
  out.Put16(16);
  if (layout.extensible) {
    out.Put16(22);
    out.Put16(16);  // valid bits
    out.Put32(4);   // front centre
    out.Put({1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
  }
  out.PutId("data");
  out.Put32(layout.dataSize);
  out.PutSamples();
  const std::string tags = layout.tagsAfter;
  if (tags == "INFO") {
    out.PutId("LIST");
    out.Put32(4 + 8 + 6);
    out.PutId("INFO");
    out.PutId("INAM");
    out.Put32(5);
    out.Put({'T', 'i', 't', 'l', 0, 0});
  } else if (tags == "ID3") {
    // An ID3v2.3 tag of one text frame, TIT2 "Title" in ISO-8859-1.
    const std::initializer_list<uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0,   16,  'T', 'I', 'T',
                                                '2', 0,   0,   0, 6, 0, 0, 0, 'T', 'i', 't', 'l', 'e'};
    out.PutId("id3 ");
    out.Put32(static_cast<uint32_t>(id3.size()));
    out.Put(id3);
  }
  return out.bytes;
}

struct AiffLayout {
  uint32_t headerFrames = 10;  // the frame count in the common chunk
  uint32_t dataOffset = 0;     // the sound chunk's offset field: bytes skipped before the first frame
  bool oddChunkFirst = false;  // a 3-byte annotation (with its pad byte) before the common chunk
  bool chunkAfterSound = false;
  const char* emptyChunk = nullptr;  // a chunk of this id with no body, before the common chunk
};

// A mono 16-bit 8000 Hz AIFF holding kSamples.
std::vector<uint8_t> MakeAiff(const AiffLayout& layout) {
  Writer body{true, {}};
  body.PutId("AIFF");
  if (layout.oddChunkFirst) {
    body.PutId("ANNO");
    body.Put32(3);
    body.Put({'a', 'b', 'c', 0});
  }
  if (layout.emptyChunk != nullptr) {
    body.PutId(layout.emptyChunk);
    body.Put32(0);
  }
  body.PutId("COMM");
  body.Put32(18);
  body.Put16(1);  // channels
  body.Put32(layout.headerFrames);
  body.Put16(16);                                     // bits
  body.Put({0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 8000 as an 80-bit float
  body.PutId("SSND");
  body.Put32(8 + layout.dataOffset + kSampleBytes);
  body.Put32(layout.dataOffset);
  body.Put32(0);
  body.bytes.insert(body.bytes.end(), layout.dataOffset, 0x55);
  body.PutSamples();
  if (layout.chunkAfterSound) {
    body.PutId("APPL");
    body.Put32(4);
    body.PutId("abcd");
  }
  Writer file{true, {}};
  file.PutId("FORM");
  file.Put32(static_cast<uint32_t>(body.bytes.size()));
  file.bytes.insert(file.bytes.end(), body.bytes.begin(), body.bytes.end());
  return file.bytes;
}

TEST(DecodePcmLayout, ReadsEachLayoutExactly) {
  using engine::Codec;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    Codec codec;
    uint64_t frames;  // the header's count, cut to what the file holds
    const char* title;
  } cases[] = {
      {"WAV plain", MakeWav({}), Codec::Wav, 10, ""},
      {"WAV extensible", MakeWav({.extensible = true}), Codec::Wav, 10, ""},
      {"RF64 sizes in ds64", MakeWav({.rf64 = true, .dataSize = 0xFFFFFFFF}), Codec::Wav, 10, ""},
      {"WAV size never written", MakeWav({.dataSize = 0}), Codec::Wav, 10, ""},
      {"WAV INFO list behind the audio", MakeWav({.tagsAfter = "INFO"}), Codec::Wav, 10, "Titl"},
      {"WAV ID3 chunk behind the audio", MakeWav({.extensible = true, .tagsAfter = "ID3"}), Codec::Wav, 10,
       "Title"},
      {"AIFF plain", MakeAiff({}), Codec::Aiff, 10, ""},
      {"AIFF data offset", MakeAiff({.dataOffset = 5}), Codec::Aiff, 10, ""},
      {"AIFF odd chunk before the header", MakeAiff({.oddChunkFirst = true}), Codec::Aiff, 10, ""},
      {"AIFF chunk after the sound",
       MakeAiff({.dataOffset = 3, .oddChunkFirst = true, .chunkAfterSound = true}), Codec::Aiff, 10, ""},
      {"AIFF header counts more than the file holds", MakeAiff({.headerFrames = 1000}), Codec::Aiff, 10, ""},
      {"AIFF header counts fewer", MakeAiff({.headerFrames = 4, .chunkAfterSound = true}), Codec::Aiff, 4,
       ""},
      // Empty chunks: a text or tag chunk with no body at all is no text.
      {"AIFF empty NAME", MakeAiff({.emptyChunk = "NAME"}), Codec::Aiff, 10, ""},
      {"AIFF empty AUTH", MakeAiff({.emptyChunk = "AUTH"}), Codec::Aiff, 10, ""},
      {"AIFF empty ANNO", MakeAiff({.emptyChunk = "ANNO"}), Codec::Aiff, 10, ""},
      {"AIFF empty (c)", MakeAiff({.emptyChunk = "(c) "}), Codec::Aiff, 10, ""},
      {"AIFF empty ID3", MakeAiff({.emptyChunk = "ID3 "}), Codec::Aiff, 10, ""},
      {"WAV empty LIST", MakeWav({.emptyChunk = "LIST"}), Codec::Wav, 10, ""},
      {"WAV empty id3", MakeWav({.emptyChunk = "id3 "}), Codec::Wav, 10, ""},
      {"RF64 empty ds64 before the real one",
       MakeWav({.rf64 = true, .dataSize = 0xFFFFFFFF, .emptyChunk = "ds64"}), Codec::Wav, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::MediaSource source;
    source.memory = c.bytes.data();
    source.size = c.bytes.size();
    engine::OpenResult result = engine::OpenDecoder(source, decode_test::kAllCodecs);
    ASSERT_TRUE(result.decoder) << "error " << static_cast<int>(result.error);
    EXPECT_EQ(result.decoder->Format().rate, 8000u);
    EXPECT_EQ(result.decoder->Format().codec, c.codec);
    EXPECT_EQ(result.decoder->Tags().title, c.title);
    ASSERT_EQ(result.decoder->Format().frames, c.frames);
    const std::vector<float> all = decode_test::DecodeAll(*result.decoder, 3);
    ASSERT_EQ(all.size(), c.frames);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], kSamples[i] / 32768.0f) << "frame " << i;
    ASSERT_TRUE(result.decoder->Seek(2));
    float frame = 0;
    ASSERT_EQ(result.decoder->Read(&frame, 1), 1u);
    EXPECT_EQ(frame, kSamples[2] / 32768.0f);
  }
}

}  // namespace
