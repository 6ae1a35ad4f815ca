// --drives: what the channel knows of each CD drive and its disc.
#pragma once

#include <cstdint>
#include <string>

#include "channel/Zop_BASS.h"

namespace player {

// [main thread] Prints the listing to standard output. Exit status: 0 (also when there are no drives).
int ListDrives(Zop_BASS& audio);

// [main thread] Why a drive is not ready, as the engine knows it (for a disc image: what is wrong with its
// CUE sheet, and where), safe to print; empty when the engine knows nothing.
std::string DriveProblem(uint32_t drive);

}  // namespace player
