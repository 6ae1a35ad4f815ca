// When the engine's player first handed SDL sound (see sdl_handoff.cpp).
#pragma once

#include <cstdint>

namespace player {

// [main thread, before the engine starts] Devices opened from now on are watched.
void WatchSdlHandoff();
// [any thread] CLOCK_MONOTONIC of the first callback that handed SDL sound; 0 while none has (or the
// engine plays through no SDL device).
int64_t FirstSoundHandedToSdl();

}  // namespace player
