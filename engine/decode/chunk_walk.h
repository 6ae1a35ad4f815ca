// What the WAV and AIFF header readers share: both containers are a run of chunks (a four-letter id, a
// 32-bit size, the body and a pad byte after an odd size) behind a 12-byte file header, differing in byte
// order, in their chunks' names and in what the chunks hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/decode/pcm_header.h"

namespace engine::decode {

enum class ByteOrder { Little, Big };

using base::Be16;
using base::Be32;
using base::Le16;
using base::Le32;
using base::Le64;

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
  // Where the next chunk's header would start.
  int64_t NextOffset() const { return next_; }
  // Whether the walk stopped at its budget of chunks with more headers left in the input.
  bool OutOfBudget() const { return chunks_ >= kMaxChunks && next_ + 8 <= input_.Size(); }

 private:
  // Chunks walked before the rest of the file is taken to hold none that matter.
  static constexpr int kMaxChunks = 4096;

  ByteInput& input_;
  ByteOrder order_;
  int64_t next_ = 12;
  int chunks_ = 0;
};

// [decode worker] The chunk's body, as much of it as the input holds; false when it cannot be read.
bool ReadBody(ByteInput& input, const Chunk& chunk, std::vector<uint8_t>* bytes);

// [any thread] Pure function. A text chunk's body up to its first zero byte; empty for an empty body.
inline std::string ChunkText(const std::vector<uint8_t>& body) {
  const auto end = std::find(body.begin(), body.end(), uint8_t{0});
  return std::string(body.begin(), end);
}

// Checks what the header readers found and completes `header` from it: Format when the channels or the
// rate are out of range (none, more than a real song has, a rate of 0); what an ID3 chunk holds wins over
// the container's own text chunks, as it is the richer of the two.
Error FinishHeader(Codec codec, const TagSet& id3, PcmHeader* header);

// Makes `header` plain PCM of `type` at `blockAlign` bytes a frame, `frames` long.
void SetPlainLayout(SampleType type, uint32_t blockAlign, uint64_t frames, PcmHeader* header);

}  // namespace engine::decode
