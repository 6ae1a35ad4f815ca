// The system output (SDL2) is a part of its own (engine/base/addon.h), opened at the first start of a
// system output: a process that plays only through the silent or WAV output never maps SDL2 or the
// sound server's client libraries.
#pragma once

#include <cstdint>

#include "engine/output/output.h"

namespace engine {

// Raised whenever SystemOutputPart changes shape, so that a part of another build is refused.
inline constexpr uint32_t kSystemOutputPartVersion = 1;

struct SystemOutputPart {
  uint32_t version;
  // [engine, under its lock] A new, unstarted system output for the device `name` (empty: the
  // default one), as MakeSystemOutput describes it. The caller owns it.
  Output* (*make)(const char* name);
};

inline constexpr char kSystemOutputObjectName[] = "libaudio_engine_sdl.so";
inline constexpr char kSystemOutputEntryName[] = "audio_engine_sdl_output";

// [any thread] Blocks while the part loads, at the first call only. Null when it or SDL2 is missing.
const SystemOutputPart* LoadSystemOutputPart();
// [start-up] For programs that link the part in.
void LinkSystemOutputPart(const SystemOutputPart* part);

// The part's own entry point, inside its shared object (or linked in).
Output* MakeSdlOutput(const char* name);

}  // namespace engine
