// --drives: what the channel knows of each CD drive and its disc.
#pragma once

#include <cstdint>
#include <string>

#include "host/program/channel_module.h"

namespace player {

// [main thread] Prints the listing to standard output, data tracks marked as such. Exit status: 0 (also
// when there are no drives), 128 + the signal when a stop signal ended it early. Uses the module's current
// song: run it before anything plays.
int ListDrives(ChannelModule& module);

// [main thread] Whether track `track` (from 1) of the disc in `drive` holds data rather than audio: the
// engine refuses to open a track stream for it. Replaces the channel's current song.
bool IsDataTrack(ChannelModule& module, uint32_t drive, uint32_t track);

// [main thread] Why a drive is not ready, as the engine knows it (for a disc image: what is wrong with its
// CUE sheet, and where), safe to print; empty when the engine knows nothing.
std::string DriveProblem(uint32_t drive);

}  // namespace player
