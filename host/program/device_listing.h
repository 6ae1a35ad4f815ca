// The system's sound output devices, as the engine's system output finds them (through SDL), so that
// a user can pick one with --device NAME (AUDIO_ENGINE_OUTPUT=system:NAME), by its description or, on
// a sound server, its sink name.
#pragma once

namespace player {

// Prints one device a line (its description, then its sink name in brackets), the default one marked; returns
// the exit status (1: no devices).
int ListOutputDevices();

}  // namespace player
