// One small interface over every decoding library the engine uses. The core sees only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/error.h"
#include "engine/tags/tag_set.h"

namespace engine {

// Where encoded bytes come from. A memory source is read in place and must outlive the decoder.
struct MediaSource {
  std::string path;  // file source when `memory` is null
  const uint8_t* memory = nullptr;
  uint64_t size = 0;  // bytes of the memory image
};

// The container families the engine can open. Flac and Wma need their add-on enabled first.
enum class Codec : uint8_t { Mp3, Vorbis, Flac, Wma, Wav, Aiff, Opus };

// More channels than any real song has: a header that says so is damaged.
inline constexpr uint32_t kMaxSongChannels = 64;

struct AudioFormat {
  uint32_t rate = 0;      // frames per second
  uint32_t channels = 0;  // interleaved
  // Exact length in frames as the song is decoded (encoder delay and padding removed).
  uint64_t frames = 0;
  Codec codec = Codec::Wav;  // the family that was opened (Mp3 covers MPEG layers 1 to 3)
  uint32_t bitrate = 0;      // nominal bits per second of the encoded audio, 0 when unknown
};

class Decoder {
 public:
  virtual ~Decoder() = default;

  virtual const AudioFormat& Format() const = 0;
  virtual const TagSet& Tags() const = 0;

  // [decode worker] Fills up to `frames` interleaved float frames (full scale +-1.0). Returns the frames
  // written; 0 only at the end of the song. A decoding failure mid-song ends the song early.
  virtual size_t Read(float* out, size_t frames) = 0;

  // [decode worker or a decode-only reader] As Read, in 16-bit samples: exactly what the engine's float to
  // 16-bit conversion makes of Read's. Decoders of 16-bit sources override it to hand their samples over
  // as stored, without the round trip through float.
  virtual size_t ReadPcm16(int16_t* out, size_t frames);

  // [decode worker] Continues decoding at exactly `frame` (0 <= frame <= Format().frames).
  virtual bool Seek(uint64_t frame) = 0;
};

struct CodecSet {
  bool flac = false;
  bool wma = false;
};

struct OpenResult {
  std::unique_ptr<Decoder> decoder;  // null on failure
  Error error = Error::Ok;
};

// [any thread] Opens a decoder of type `D` with `D::Open(args...)` and keeps it only when that succeeds,
// so that a half-opened decoder is released within the call.
template <typename D, typename... Args>
OpenResult OpenKept(Args&&... args) {
  OpenResult result;
  auto decoder = std::make_unique<D>();
  result.error = decoder->Open(std::forward<Args>(args)...);
  if (result.error == Error::Ok) result.decoder = std::move(decoder);
  return result;
}

// [any thread] Probes the source's first bytes, picks the library for its container and opens it, reading
// no more than the headers (and, for an MP3 without a length header, its frame headers). Blocks on I/O.
// Fails with FileOpen (cannot read), FileForm (unknown container or add-on not enabled), Codec (known
// container, unsupported codec), NotAudio (no audio track) or Format (corrupt headers).
OpenResult OpenDecoder(const MediaSource& source, const CodecSet& enabled);

}  // namespace engine
