// The engine's outcome codes. Their numbers are the published ones, so the C layer hands them on as they
// are, but the core names them without any C-API type.
#pragma once

#include <cstdint>

namespace engine {

enum class Error : int32_t {
  Ok = 0,
  Mem = 1,
  FileOpen = 2,
  Handle = 5,
  Format = 6,
  Position = 7,
  Init = 8,
  Start = 9,
  NoCd = 12,     // the drive holds no usable disc
  CdTrack = 13,  // no such track on the disc
  Already = 14,
  NotAudio = 17,
  IllType = 19,
  IllParam = 20,
  Device = 23,
  NoPlay = 24,
  NotFile = 27,
  NotAvail = 37,
  Decode = 38,
  FileForm = 41,
  Codec = 44,
  Ended = 45,
  Unknown = -1,
};

}  // namespace engine
