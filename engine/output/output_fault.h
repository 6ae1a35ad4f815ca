// The last output failure of the process (a capture that could not be written, a device that went
// away), kept across engine restarts until a caller reads it: the module restarts the engine at every
// song start, which would otherwise hide a failure of the song before.
#pragma once

#include <string>

#include "engine/error.h"

namespace engine {

// [any thread but the audio thread] Takes a lock. Replaces the fault recorded before.
void RecordOutputFault(Error error, std::string description);
// [any thread but the audio thread] Takes a lock. The fault recorded last and its description, Ok and
// an empty text when there is none; clears it.
Error TakeOutputFault(std::string* description);

}  // namespace engine
