// The audio engine's failures in words a listener understands.
#pragma once

#include <cstdint>
#include <string>

namespace player {

// [any thread] The engine's words for a song it cannot open; where the code stands for a decoder library
// missing from the installation, it says which.
std::string SongErrorText(int32_t code);

// [any thread] Pure function. The error code carried by a failed song, CD or pre-calculation result (the
// code negated as a float); 0 when `result` is a length.
int32_t ErrorCodeOfResult(float result);

}  // namespace player
