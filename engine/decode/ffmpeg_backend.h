// The FFmpeg-based decoders (WMA, and WAV and AIFF of compressed codecs) live in a shared object of their
// own beside the engine's library, loaded at the first song that needs them: a process that plays only
// MP3, Ogg, FLAC, WAV and AIFF never maps FFmpeg's libraries, whose
// dynamic linking alone costs tens of milliseconds at start-up and most of the base memory. Programs that
// link the engine's core statically link the decoders in and hand them over at start-up instead.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/decode/backends.h"

namespace engine::decode {

// Raised whenever FfmpegBackend or the types it passes change shape, so that an object of another build
// is refused rather than called.
inline constexpr uint32_t kFfmpegBackendVersion = 1;

struct FfmpegBackend {
  uint32_t version;
  OpenResult (*open)(std::unique_ptr<ByteInput> input, Container container, Codec codec,
                     const TagSet& fallback);
};

inline constexpr char kFfmpegObjectName[] = "libaudio_engine_ffmpeg.so";
// The shared object's one exported symbol (engine/base/addon.h).
inline constexpr char kFfmpegEntryName[] = "audio_engine_ffmpeg_backend";

// [any thread] Blocks while the libraries load, at the first call only (later calls take a lock that a
// load may hold). Null with NotAvail when the shared object or one of FFmpeg's libraries is missing, or
// the object is of another build; the next call tries again.
const FfmpegBackend* LoadFfmpegBackend(Error* error);

// [start-up] For programs that link the decoders in: makes `backend` the one LoadFfmpegBackend gives.
void LinkFfmpegBackend(const FfmpegBackend* backend);

// The decoders' own opener, inside the shared object (or linked in).
OpenResult OpenFfmpegDecoder(std::unique_ptr<ByteInput> input, Container container, Codec codec,
                             const TagSet& fallback);

}  // namespace engine::decode
