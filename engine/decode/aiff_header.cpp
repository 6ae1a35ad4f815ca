/*
 * Turns the chunks of an AIFF or AIFF-C file into a PcmHeader: the format, the tags and, for
 * uncompressed samples, the layout to read them with. ReadAiffHeader walks the chunks once and
 * keeps the raw COMM and SSND values in locals, so the two may come in either order. The layout is
 * worked out only after the walk, since it needs the sample type from one and the data size from
 * the other. ExtendedRate and PlainType translate the raw COMM fields for it.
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

// The rate as an 80-bit extended float, rounded to whole frames per second; 0 when out of range.
uint32_t ExtendedRate(const uint8_t* p) {
  if (p[0] & 0x80) return 0;
  // The exponent's bias is 16383, and 63 more goes because the mantissa is read as a whole number.
  // For 44100 the field is 0x400E, giving -48, and the mantissa 0xAC44 << 48 shifted right by 48
  // is 44100 again.
  const int exponent = (Be16(p) & 0x7FFF) - 16383 - 63;
  const uint64_t mantissa = uint64_t{Be32(p + 2)} << 32 | Be32(p + 6);
  // Shifting back and comparing shows whether bits fell off the top, before the result is trusted
  // to the 32-bit limit.
  if (exponent >= 0)
    return exponent < 32 && (mantissa << exponent >> exponent) == mantissa &&
                   (mantissa << exponent) <= UINT32_MAX
               ? static_cast<uint32_t>(mantissa << exponent)
               : 0;
  // A 64-bit value must not be shifted by 64 or more, so such small rates end here.
  if (exponent <= -64) return 0;
  // The highest bit shifted out is added back, which rounds halves up.
  const uint64_t rounded = (mantissa >> -exponent) + ((mantissa >> (-exponent - 1)) & 1);
  return rounded <= UINT32_MAX ? static_cast<uint32_t>(rounded) : 0;
}

// The sample type of a common chunk's bits and AIFF-C compression; false for compressed codecs.
bool PlainType(const uint8_t* compression, uint16_t bits, SampleType* type) {
  auto is = [compression](const char* id) { return std::memcmp(compression, id, 4) == 0; };
  if (is("NONE") || is("twos")) {
    if (bits == 0 || bits > 32) return false;
    // Odd depths take the next whole number of bytes: 12 bits give (12 - 1) / 8 = 1, so S16Be.
    static constexpr SampleType kByBytes[] = {SampleType::S8, SampleType::S16Be, SampleType::S24Be,
                                              SampleType::S32Be};
    *type = kByBytes[(bits - 1) / 8];
    return true;
  }
  static constexpr struct {
    char id[5];
    uint16_t bits;  // 0: any
    SampleType type;
  } kCodecs[] = {{"sowt", 16, SampleType::S16},  {"fl32", 0, SampleType::F32Be},
                 {"FL32", 0, SampleType::F32Be}, {"fl64", 0, SampleType::F64Be},
                 {"FL64", 0, SampleType::F64Be}, {"in24", 0, SampleType::S24Be},
                 {"in32", 0, SampleType::S32Be}, {"raw ", 8, SampleType::U8}};
  // An id listed with a fixed depth matches only at that depth; "sowt" at 24 bits falls through
  // and counts as not plain.
  for (const auto& codec : kCodecs) {
    if (is(codec.id) && (codec.bits == 0 || codec.bits == bits)) {
      *type = codec.type;
      return true;
    }
  }
  return false;
}

}  // namespace

Error ReadAiffHeader(ByteInput& input, PcmHeader* header) {
  uint8_t form[12];
  if (input.ReadAt(0, form, sizeof form) != sizeof form) return Error::Format;
  const bool aifc = std::memcmp(form + 8, "AIFC", 4) == 0;
  bool haveCommon = false;
  bool haveSound = false;
  // Plain AIFF has no compression field, so this default stands and PlainType picks big-endian
  // integers.
  uint8_t compression[4] = {'N', 'O', 'N', 'E'};
  uint16_t bits = 0;
  uint32_t commonFrames = 0;
  uint64_t soundBytes = 0;
  TagSet id3;
  ChunkWalk walk(input, ByteOrder::Big);
  for (Chunk chunk; walk.Next(&chunk);) {
    auto is = [&chunk](const char* id) { return chunk.Is(id); };
    if (is("COMM") && !haveCommon) {
      uint8_t common[22] = {};
      // Both the declared size and the bytes really in the file must cover the 18 fixed bytes;
      // AIFF-C needs 4 more for the compression id, checked below.
      if (chunk.size < 18 || chunk.present < 18) return Error::Format;
      const size_t want =
          std::min<size_t>({chunk.size, aifc ? size_t{22} : size_t{18}, static_cast<size_t>(chunk.present)});
      if (input.ReadAt(chunk.body, common, want) != static_cast<int64_t>(want)) return Error::Format;
      header->format.channels = Be16(common);
      commonFrames = Be32(common + 2);
      bits = Be16(common + 6);
      header->format.rate = ExtendedRate(common + 8);
      if (aifc) {
        if (want < 22) return Error::Format;
        std::memcpy(compression, common + 18, 4);
      }
      haveCommon = true;
    } else if (is("SSND") && !haveSound) {
      uint8_t offset[4];
      if (chunk.size < 8 || chunk.present < 8 ||
          input.ReadAt(chunk.body, offset, sizeof offset) != sizeof offset)
        return Error::Format;
      const uint64_t skip = Be32(offset);
      // Keeps the unsigned subtraction for soundBytes from wrapping below zero.
      if (skip > chunk.size - 8) return Error::Format;
      header->layout.dataOffset = chunk.body + 8 + static_cast<int64_t>(skip);
      soundBytes = chunk.size - 8 - skip;
      haveSound = true;
    } else if ((is("NAME") || is("AUTH") || is("(c) ") || is("ANNO") || is("ID3 ") || is("id3 ")) &&
               chunk.TagSized()) {
      std::vector<uint8_t> bytes;
      // An unreadable text body only ends the walk; whether the file opens depends on the chunks
      // seen so far.
      if (!ReadBody(input, chunk, &bytes)) break;
      if (is("ID3 ") || is("id3 ")) {
        id3 = ReadId3v2(bytes.data(), bytes.size());
      } else {
        std::string value = text::Utf8OrLatin1(ChunkText(bytes));  // ASCII by the format, Latin-1 in practice
        std::string* field = is("NAME")   ? &header->tags.title
                             : is("AUTH") ? &header->tags.artist
                             : is("ANNO") ? &header->tags.comment
                                          : &header->tags.copyright;
        // The first text that fills a field stays, so a second ANNO does not replace it.
        if (field->empty()) *field = std::move(value);
      }
    }
  }
  if (!haveCommon || !haveSound) return Error::Format;
  if (const Error error = FinishHeader(Codec::Aiff, id3, header); error != Error::Ok) return error;
  SampleType type;
  header->plain = PlainType(compression, bits, &type);
  // A compressed codec is no error here: the caller gets Ok with `plain` false and no sample
  // layout.
  if (!header->plain) return Error::Ok;
  const uint32_t blockAlign = static_cast<uint32_t>(SampleBytes(type)) * header->format.channels;
  // The shorter length counts: 1000 sound bytes of 16-bit stereo are 250 frames, even when COMM
  // claims 300.
  SetPlainLayout(type, blockAlign, std::min<uint64_t>(commonFrames, soundBytes / blockAlign), header);
  return Error::Ok;
}

}  // namespace engine::decode
