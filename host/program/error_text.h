// The audio engine's error codes in words a listener understands.
#pragma once

#include <cstdint>
#include <string>

namespace player {

// [any thread] Pure function. "the file cannot be opened (error 2)"; unknown codes still show their number.
std::string EngineErrorText(int32_t code);

// [any thread] Pure function. EngineErrorText for a song the engine cannot open; where the code stands
// for a decoder library missing from the installation, it says which.
std::string SongErrorText(int32_t code);

// [any thread] Pure function. The error code carried by a failed song, CD or pre-calculation result (the
// code negated as a float); 0 when `result` is a length.
int32_t ErrorCodeOfResult(float result);

// [main thread] The outcome of the engine's last call on this thread, for channel operations that return
// nothing; 0 when the engine library is not loaded.
int32_t LastEngineError();

}  // namespace player
