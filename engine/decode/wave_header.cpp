/*
 * Walks the little-endian chunks of a wave file to find its sample format, audio bytes and tags.
 * One pass settles where the usable chunks stop and may limit the input there. The other gathers
 * format, sizes and tags in file order, and only after the walk decides whether the samples fit a
 * plain layout. The two share nothing but the input.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/decode/chunk_walk.h"
#include "engine/decode/pcm_header.h"
#include "engine/tags/id3v2_tag.h"
#include "text/utf8.h"

namespace engine::decode {
namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The GUID of an extensible format's sub-format after its leading 16-bit format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Rounds the depth up to whole bytes: 12 bits gives (12 - 1) / 8 = 1, S16, and 20 bits gives 2,
// S24. On false `type` is left unset, so test the result before reading it.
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
    // The loop condition leaves at least 8 bytes, so the subtraction cannot wrap; a size that
    // overstates the item is cut to the list's end.
    const size_t size = std::min<size_t>(Le32(item + 4), list.size() - at - 8);
    const char* text = reinterpret_cast<const char*>(item + 8);
    // Older tools wrote the items in Latin-1, newer ones in UTF-8.
    const std::string value = text::Utf8OrLatin1(std::string_view(text, strnlen(text, size)));
    // The first non-empty value in file order wins, which also settles IPRT against ITRK, as both
    // fill the track.
    for (const auto& known : kItems)
      if (std::memcmp(item, known.id, 4) == 0 && !value.empty() && (tags->*known.field).empty())
        tags->*known.field = value;
    at += 8 + size + (size & 1);
  }
}

}  // namespace

// False only when a chunk ahead of the audio claims to run past the input's end. The same fault
// after the audio costs just the trailing chunks: the input is limited to the offending chunk's
// header and the result is still true. A file with no data chunk can pass too; ReadWaveHeader
// rejects it.
bool CheckRiffChunks(ByteInput& input) {
  uint8_t magic[4];
  if (input.ReadAt(0, magic, 4) != 4 || std::memcmp(magic, "RIFF", 4) != 0)
    return true;  // RF64 sizes live elsewhere
  bool seenAudio = false;
  ChunkWalk walk(input, ByteOrder::Little);
  for (Chunk chunk; walk.Next(&chunk);) {
    const int64_t at = chunk.body - 8;
    const bool audio = chunk.Is("data");
    if (seenAudio && !std::all_of(chunk.id, chunk.id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; })) {
      input.Limit(at);
      return true;
    }
    // Widened before adding, since 0xFFFFFFFF plus its pad byte would wrap to 0 in 32 bits.
    const int64_t end = chunk.body + int64_t{chunk.size} + (chunk.size & 1);
    if (end > input.Size() && !audio) {
      if (!seenAudio) return false;
      input.Limit(at);
      return true;
    }
    if (audio) {
      seenAudio = true;
      // cut, or a stream of unknown size
      if (end > input.Size() || chunk.size == 0xFFFFFFFF || chunk.size == 0) return true;
    }
  }
  if (seenAudio && walk.OutOfBudget()) input.Limit(walk.NextOffset());
  return true;
}

// Only the first fmt and the first data chunk count. They may come in either order, unless the
// audio is cut short, which ends the walk.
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
  ChunkWalk walk(input, ByteOrder::Little);
  for (Chunk chunk; walk.Next(&chunk);) {
    if (chunk.Is("fmt ") && !haveFormat) {
      uint8_t fmt[40] = {};
      if (chunk.size < 16 || chunk.present < 16) return Error::Format;
      // What a short chunk lacks stays zero, and the sub-format is trusted only when all 40 bytes
      // were read.
      const size_t want = std::min<size_t>({chunk.size, sizeof fmt, static_cast<size_t>(chunk.present)});
      if (input.ReadAt(chunk.body, fmt, want) != static_cast<int64_t>(want)) return Error::Format;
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
    } else if (chunk.Is("ds64") && rf64 && chunk.size >= 16 && chunk.present >= 16) {
      uint8_t ds64[16];
      if (input.ReadAt(chunk.body, ds64, sizeof ds64) != sizeof ds64) return Error::Format;
      // Used only if this chunk comes before data; otherwise the size stays 0 and the audio runs
      // to the file's end.
      rf64DataSize = Le64(ds64 + 8);
    } else if (chunk.Is("data") && !haveData) {
      haveData = true;
      header->layout.dataOffset = chunk.body;
      // A size of 0 or all ones is a stream whose writer never came back to the header: the audio runs to
      // the file's end. RF64 keeps the true size in its ds64 chunk.
      const uint64_t rest = static_cast<uint64_t>(std::max<int64_t>(chunk.present, 0));
      dataSize = rf64 && chunk.size == 0xFFFFFFFF ? rf64DataSize : chunk.size;
      if (dataSize == 0 || (!rf64 && chunk.size == 0xFFFFFFFF)) dataSize = rest;
      if (dataSize > rest) break;  // cut short: the audio is what is there, nothing follows it
      // The size in the chunk's header may be a placeholder, so the walk is told where to go on: a
      // body at 44 with 1001 bytes resumes at 44 + 1002 = 1046.
      walk.ResumeAt(chunk.body + static_cast<int64_t>(dataSize + (dataSize & 1)));
    } else if ((chunk.Is("LIST") || chunk.Is("id3 ") || chunk.Is("ID3 ")) && chunk.TagSized()) {
      std::vector<uint8_t> bytes;
      // An unreadable tag ends the walk without failing the file; the format and audio found so
      // far still count.
      if (!ReadBody(input, chunk, &bytes)) break;
      if (chunk.Is("LIST")) {
        ReadInfo(bytes, &header->tags);
      } else {
        id3 = ReadId3v2(bytes.data(), bytes.size());
      }
    }
  }
  if (!haveFormat || !haveData) return Error::Format;
  if (const Error error = FinishHeader(Codec::Wav, id3, header); error != Error::Ok) return error;
  SampleType type;
  // Samples must fill the block without padding: 16-bit stereo needs a blockAlign of 2 * 2 = 4.
  // The && keeps an unset `type` from being read. A format that is not plain, such as tag 0 from
  // an unknown sub-format, still returns Ok.
  header->plain = PlainType(tag, bits, &type) && blockAlign == SampleBytes(type) * header->format.channels;
  if (header->plain) SetPlainLayout(type, blockAlign, dataSize / blockAlign, header);
  return Error::Ok;
}

}  // namespace engine::decode
