/*
 * Walks the chunk headers of a WAV or AIFF file and completes the header built from them. Next
 * keeps the walk's place and fills a Chunk with positions only; ReadBody then fetches a body, so a
 * caller can pass over large chunks unread. FinishHeader and SetPlainLayout both need the
 * PcmHeader's rate filled in first.
 */
#include "engine/decode/chunk_walk.h"

#include <algorithm>

namespace engine::decode {
namespace {

// More channels than any real song has: a header that says so is damaged.
constexpr uint32_t kMaxChannels = 64;
// Tag chunks larger than this are pictures or damage; their text is not read.
constexpr uint32_t kMaxTagChunk = 16 << 20;

}  // namespace

bool Chunk::TagSized() const { return size <= kMaxTagChunk && present > 0; }

bool ChunkWalk::Next(Chunk* chunk) {
  if (chunks_ >= kMaxChunks || next_ + 8 > input_.Size()) return false;
  uint8_t header[8];
  if (input_.ReadAt(next_, header, sizeof header) != sizeof header) return false;
  ++chunks_;
  std::memcpy(chunk->id, header, 4);
  chunk->size = order_ == ByteOrder::Little ? Le32(header + 4) : Be32(header + 4);
  chunk->body = next_ + 8;
  chunk->present = input_.Size() - chunk->body;
  // Summed in 64 bits, so a damaged size near 4 GiB cannot wrap back. A body at 20 of size 5 puts
  // the next header at 26.
  next_ = chunk->body + int64_t{chunk->size} + (chunk->size & 1);
  return true;
}

bool ReadBody(ByteInput& input, const Chunk& chunk, std::vector<uint8_t>* bytes) {
  // Capped by what the input holds before allocating, so a false size costs no more memory than
  // the file's length.
  bytes->resize(std::min<size_t>(chunk.size, static_cast<size_t>(std::max<int64_t>(chunk.present, 0))));
  return input.ReadAt(chunk.body, bytes->data(), bytes->size()) == static_cast<int64_t>(bytes->size());
}

Error FinishHeader(Codec codec, const TagSet& id3, PcmHeader* header) {
  const uint32_t channels = header->format.channels;
  if (channels == 0 || channels > kMaxChannels || header->format.rate == 0) return Error::Format;
  header->format.codec = codec;
  for (std::string TagSet::*field : TagSet::kFields)
    if (!(id3.*field).empty()) header->tags.*field = id3.*field;
  return Error::Ok;
}

void SetPlainLayout(SampleType type, uint32_t blockAlign, uint64_t frames, PcmHeader* header) {
  header->layout.type = type;
  header->layout.blockAlign = blockAlign;
  header->format.frames = frames;
  header->format.bitrate =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{header->format.rate} * blockAlign * 8, UINT32_MAX));
}

}  // namespace engine::decode
