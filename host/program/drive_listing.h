// --drives: what the channel knows of each CD drive and its disc.
#pragma once

#include "channel/Zop_BASS.h"

namespace player {

// [main thread] Prints the listing to standard output. Exit status: 0 (also when there are no drives).
int ListDrives(Zop_BASS& audio);

}  // namespace player
