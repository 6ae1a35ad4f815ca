// The system output (SDL2) is a part of its own (engine/base/addon.h), opened at the first start of a
// system output: a process that plays only through the silent or WAV output never maps SDL2 or the
// sound server's client libraries.
#pragma once

#include <cstdint>

#include "engine/output/output.h"

namespace engine {

// Raised whenever SystemOutputPart or the Output it makes changes shape, so that a part of another
// build is refused.
inline constexpr uint32_t kSystemOutputPartVersion = 2;

// A sound server answers a connection, a sink list and a new stream in milliseconds, also on a loaded
// machine; one that has taken the connection and says nothing for this long (stopped, hung) is taken
// as not there, where waiting on would keep the caller, and the engine's lock, for good.
inline constexpr uint32_t kServerAnswerSeconds = 3;

struct SystemOutputPart {
  uint32_t version;
  // [engine, under its lock] A new, unstarted system output for the device `name` (empty: the
  // default one), as MakeSystemOutput describes it. The caller owns it.
  Output* (*make)(const char* name);
};

inline constexpr char kSystemOutputObjectName[] = "libaudio_engine_sdl.so";
inline constexpr char kSystemOutputEntryName[] = "audio_engine_sdl_output";
// The output on a PulseAudio server through its client library, a part of the same shape: taken
// instead of SDL2's where SDL2 would play through that server.
inline constexpr char kPulseOutputObjectName[] = "libaudio_engine_pulse.so";
inline constexpr char kPulseOutputEntryName[] = "audio_engine_pulse_output";

// [any thread] Blocks while the part loads, at the first call only. Null when it or SDL2 is missing.
const SystemOutputPart* LoadSystemOutputPart();
// [start-up] For programs that link the part in.
void LinkSystemOutputPart(const SystemOutputPart* part);
// The same for the PulseAudio part; null when it or the client library is missing.
const SystemOutputPart* LoadPulseOutputPart();
void LinkPulseOutputPart(const SystemOutputPart* part);

// The parts' own entry points, inside their shared objects (or linked in).
Output* MakeSdlOutput(const char* name);
Output* MakePulseOutput(const char* name);

}  // namespace engine
