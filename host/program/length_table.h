// --precalc: the lengths of songs, learnt without playing them.
#pragma once

#include "host/program/channel_module.h"
#include "host/program/options.h"

namespace player {

// [main thread] Prints a table of each song's length (or why it has none) to standard output. Exit status:
// 0 when every length was found, 1 otherwise, 128 + the signal when a stop signal ended the list early.
int PrintLengthTable(ChannelModule& module, const Options& options);

}  // namespace player
