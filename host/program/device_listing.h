// The system's sound output devices, as the engine's system output finds them (through SDL), so that
// a user can pick one with AUDIO_ENGINE_OUTPUT=system:NAME.
#pragma once

namespace player {

// Prints one device name a line, the default one marked; returns the exit status (1: no devices).
int ListOutputDevices();

}  // namespace player
