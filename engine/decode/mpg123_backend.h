// The libmpg123 glue lives in a part of its own (engine/base/addon.h) beside the engine's library, loaded
// at the first MP3: a process that plays no MPEG audio never maps the library. Programs that link the
// engine's core statically link the part in and hand it over at start-up instead. Our frame index, byte
// filter and seek plan stay in the core: they need no library.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/decode/backends.h"

namespace engine::decode {

// Raised whenever Mpg123Backend or the types it passes change shape, so that a part of another build is
// refused rather than called.
inline constexpr uint32_t kMpg123BackendVersion = 1;

struct Mpg123Backend {
  uint32_t version;
  OpenResult (*open)(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback);
};

inline constexpr char kMpg123ObjectName[] = "libaudio_engine_mpg123.so";
// The shared object's one exported symbol (engine/base/addon.h).
inline constexpr char kMpg123EntryName[] = "audio_engine_mpg123_backend";

// [start-up] For programs that link the part in: makes `backend` the one the first MP3 gets.
void LinkMpg123Backend(const Mpg123Backend* backend);

// The part's own opener, inside its shared object (or linked in).
OpenResult OpenMpg123Decoder(std::unique_ptr<ByteInput> input, bool hasFrameCount, const TagSet& fallback);

}  // namespace engine::decode
