// A recording stand-in of the audio library. It implements every call of engine/include/audio_library.h,
// cd_library.h and tags_library.h; a test program links it in place of the engine. Each call is recorded
// with its arguments, in order, and returns a scripted outcome.
//
// Calls render as text, e.g. `BASS_Init(1, 44100, 0, null, null)`: signed and unsigned integers in decimal,
// flag words in hex (`0x80200000`), floats in their shortest exact form (`0.5`, `-1`, `nan`), 8-bit texts
// quoted (`"bassflac.dll"`), other pointers as `null` or Ptr(p).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recorder {

struct Call {
  std::string name;
  std::vector<std::string> args;  // each rendered as above
  std::string Text() const;       // name(arg, arg, ...)
};

// What one call returns and leaves behind.
struct Outcome {
  uint64_t value = 0;            // integer, handle, count or boolean result
  double real = 0.0;             // BASS_ChannelBytes2Seconds
  const char* text = nullptr;    // TAGS_Read, TAGS_GetLastErrorDesc, BASS_CD_GetID
  float attribute = 0.0f;        // written by BASS_ChannelGetAttribute
  int32_t letter = 0;            // written into BASS_CD_INFO by BASS_CD_GetInfo
  std::optional<int32_t> error;  // the thread's error code after the call; unset leaves it as it was
};

// Success with `value` (and nothing else); failure with `value` and error code `code`.
Outcome Returns(uint64_t value);
Outcome Fails(uint64_t value, int32_t code);

// Forgets every call and script; the error code becomes 0 and handles count from 101 again.
void Reset();
// Every later call of `name` returns `outcome` (unless one is queued).
void SetDefault(const std::string& name, const Outcome& outcome);
// The next call of `name` returns `outcome`; queued outcomes are used first-in, first-out.
void Queue(const std::string& name, const Outcome& outcome);
// Sets the thread's error code as a failed call would.
void SetErrorCode(int32_t code);

const std::vector<Call>& Calls();
// All calls as text, in order, leaving out the calls named in `without`.
std::vector<std::string> Texts(const std::vector<std::string>& without = {});
// The pointer as calls render it.
std::string Ptr(const void* pointer);

}  // namespace recorder
