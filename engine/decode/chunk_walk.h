// What the WAV and AIFF header readers share: both containers are a run of chunks (a four-letter id, a
// 32-bit size, the body and a pad byte after an odd size) behind a 12-byte file header, differing in byte
// order, in their chunks' names and in what the chunks hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/decode/pcm_header.h"

namespace engine::decode {

enum class ByteOrder { Little, Big };

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

struct Chunk {
  uint8_t id[4] = {};
  uint32_t size = 0;    // as the chunk's header gives it
  int64_t body = 0;     // where its body starts in the input
  int64_t present = 0;  // the bytes of the input from `body` on (less than `size` in a file cut short)

  bool Is(const char* name) const { return std::memcmp(id, name, 4) == 0; }
  // Small enough to be text tags rather than a picture or damage, and not wholly past the input's end.
  bool TagSized() const;
};

class ChunkWalk {
 public:
  ChunkWalk(ByteInput& input, ByteOrder order) : input_(input), order_(order) {}

  // [decode worker] Reads the next chunk's header (seeking as it needs); false at the input's end, where
  // a header cannot be read, or after more chunks than a real file has (the rest is taken to hold none
  // that matter).
  bool Next(Chunk* chunk);
  // Goes on at `offset` rather than after the size the last chunk's header gives (an audio chunk whose
  // size is only known from elsewhere).
  void ResumeAt(int64_t offset) { next_ = offset; }

 private:
  ByteInput& input_;
  ByteOrder order_;
  int64_t next_ = 12;
  int chunks_ = 0;
};

// [decode worker] The chunk's body, as much of it as the input holds; false when it cannot be read.
bool ReadBody(ByteInput& input, const Chunk& chunk, std::vector<uint8_t>* bytes);

// Checks what the header readers found and completes `header` from it: Format when the channels or the
// rate are out of range (none, more than a real song has, a rate of 0); what an ID3 chunk holds wins over
// the container's own text chunks, as it is the richer of the two.
Error FinishHeader(Codec codec, const TagSet& id3, PcmHeader* header);

// Makes `header` plain PCM of `type` at `blockAlign` bytes a frame, `frames` long.
void SetPlainLayout(SampleType type, uint32_t blockAlign, uint64_t frames, PcmHeader* header);

}  // namespace engine::decode
