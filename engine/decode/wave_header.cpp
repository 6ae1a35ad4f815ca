#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/decode/pcm_header.h"

namespace engine::decode {
namespace {

// More channels than any real song has: a header that says so is damaged.
constexpr uint32_t kMaxChannels = 64;
// Chunks walked before the rest of the file is taken to hold none that matter.
constexpr int kMaxChunks = 4096;
// Tag chunks larger than this are pictures or damage; their text is not read.
constexpr uint32_t kMaxTagChunk = 16 << 20;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The GUID of an extensible format's sub-format after its leading 16-bit format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool PlainType(uint16_t tag, uint16_t bits, SampleType* type) {
  if (tag == kTagPcm) {
    if (bits == 0 || bits > 32) return false;
    static constexpr SampleType kByBytes[] = {SampleType::U8, SampleType::S16, SampleType::S24,
                                              SampleType::S32};
    *type = kByBytes[(bits - 1) / 8];
    return true;
  }
  if (tag == kTagFloat && (bits == 32 || bits == 64)) {
    *type = bits == 32 ? SampleType::F32 : SampleType::F64;
    return true;
  }
  return false;
}

// A LIST chunk of INFO items: zero-terminated text, each item padded to an even size.
void ReadInfo(const std::vector<uint8_t>& list, TagSet* tags) {
  static constexpr struct {
    char id[5];
    std::string TagSet::*field;
  } kItems[] = {{"IART", &TagSet::artist}, {"INAM", &TagSet::title},   {"IPRD", &TagSet::album},
                {"ICRD", &TagSet::year},   {"ICMT", &TagSet::comment}, {"IGNR", &TagSet::genre},
                {"IPRT", &TagSet::track},  {"ITRK", &TagSet::track},   {"ICOP", &TagSet::copyright}};
  if (list.size() < 4 || std::memcmp(list.data(), "INFO", 4) != 0) return;
  for (size_t at = 4; at + 8 <= list.size();) {
    const uint8_t* item = list.data() + at;
    const size_t size = std::min<size_t>(Le32(item + 4), list.size() - at - 8);
    const char* text = reinterpret_cast<const char*>(item + 8);
    const std::string value(text, strnlen(text, size));
    for (const auto& known : kItems)
      if (std::memcmp(item, known.id, 4) == 0 && !value.empty() && (tags->*known.field).empty())
        tags->*known.field = value;
    at += 8 + size + (size & 1);
  }
}

}  // namespace

Error ReadWaveHeader(ByteInput& input, PcmHeader* header) {
  uint8_t riff[12];
  if (input.ReadAt(0, riff, sizeof riff) != sizeof riff) return Error::Format;
  const bool rf64 = std::memcmp(riff, "RF64", 4) == 0;
  uint64_t rf64DataSize = 0;
  bool haveFormat = false;
  bool haveData = false;
  uint16_t tag = 0;
  uint16_t bits = 0;
  uint16_t blockAlign = 0;
  uint64_t dataSize = 0;
  TagSet id3;
  int64_t at = 12;
  for (int chunks = 0; chunks < kMaxChunks && at + 8 <= input.Size(); ++chunks) {
    uint8_t chunk[8];
    if (input.ReadAt(at, chunk, sizeof chunk) != sizeof chunk) break;
    const uint32_t size = Le32(chunk + 4);
    const int64_t body = at + 8;
    const int64_t present = input.Size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      uint8_t fmt[40] = {};
      if (size < 16 || present < 16) return Error::Format;
      const size_t want = std::min<size_t>({size, sizeof fmt, static_cast<size_t>(present)});
      if (input.ReadAt(body, fmt, want) != static_cast<int64_t>(want)) return Error::Format;
      tag = Le16(fmt);
      header->format.channels = Le16(fmt + 2);
      header->format.rate = Le32(fmt + 4);
      blockAlign = Le16(fmt + 12);
      bits = Le16(fmt + 14);
      if (tag == kTagExtensible) {
        // The sub-format names the codec; one outside the standard family stays unknown to us.
        tag = want >= 40 && std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) == 0 ? Le16(fmt + 24)
                                                                                              : 0;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "ds64", 4) == 0 && rf64 && present >= 16) {
      uint8_t ds64[16];
      if (input.ReadAt(body, ds64, sizeof ds64) != sizeof ds64) return Error::Format;
      rf64DataSize = Le64(ds64 + 8);
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      haveData = true;
      header->layout.dataOffset = body;
      // A size of 0 or all ones is a stream whose writer never came back to the header: the audio runs to
      // the file's end. RF64 keeps the true size in its ds64 chunk.
      const uint64_t rest = static_cast<uint64_t>(std::max<int64_t>(present, 0));
      dataSize = rf64 && size == 0xFFFFFFFF ? rf64DataSize : size;
      if (dataSize == 0 || (!rf64 && size == 0xFFFFFFFF)) dataSize = rest;
      if (dataSize > rest) break;  // cut short: the audio is what is there, nothing follows it
      at = body + static_cast<int64_t>(dataSize + (dataSize & 1));
      continue;
    } else if ((std::memcmp(chunk, "LIST", 4) == 0 || std::memcmp(chunk, "id3 ", 4) == 0 ||
                std::memcmp(chunk, "ID3 ", 4) == 0) &&
               size <= kMaxTagChunk && present > 0) {
      std::vector<uint8_t> bytes(std::min<size_t>(size, static_cast<size_t>(present)));
      if (input.ReadAt(body, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) break;
      if (chunk[0] == 'L') {
        ReadInfo(bytes, &header->tags);
      } else {
        id3 = ReadId3v2(bytes.data(), bytes.size());
      }
    }
    at = body + int64_t{size} + (size & 1);
  }
  if (!haveFormat || !haveData) return Error::Format;
  const uint32_t channels = header->format.channels;
  if (channels == 0 || channels > kMaxChannels || header->format.rate == 0) return Error::Format;
  header->format.codec = Codec::Wav;
  // What an ID3 chunk holds wins over the INFO list, as it is the richer of the two.
  for (std::string TagSet::*field : TagSet::kFields)
    if (!(id3.*field).empty()) header->tags.*field = id3.*field;
  SampleType type;
  header->plain = PlainType(tag, bits, &type) && blockAlign == SampleBytes(type) * channels;
  if (!header->plain) return Error::Ok;
  header->layout.type = type;
  header->layout.blockAlign = blockAlign;
  header->format.frames = dataSize / blockAlign;
  header->format.bitrate =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{header->format.rate} * blockAlign * 8, UINT32_MAX));
  return Error::Ok;
}

}  // namespace engine::decode
