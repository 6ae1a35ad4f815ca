// Learning a song's length by opening it for decoding only.
#include "channel/Zop_BASS.h"

float Zop_BASS::PreCalcSong(int32_t kind, int32_t drive, int32_t track, void* source, int32_t unused,
                            uint32_t length) {
  float result;
  if (kind > 1) {
    result = PlayBuffer(source, unused, false, true, length);
  } else if (kind > 0) {
    result = PlayCD(drive, track, true);
  } else {
    result = PlayFile(source, unused, false, true);
  }
  // Failure values are kept too: callers read songLength as "what the last pre-calculation said".
  songLength = result;
  return songLength;
}
