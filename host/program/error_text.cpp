#include "host/program/error_text.h"

#include <cmath>

#include "audio_library.h"
#include "host/program/engine_calls.h"

namespace player {

std::string SongErrorText(int32_t code) {
  // Opening a song, the engine is short of nothing else: each decoding library (libFLAC, libvorbisfile,
  // libopusfile, and FFmpeg for WMA and compressed WAV or AIFF) comes in a library of the engine's own,
  // loaded at the first song of its format.
  if (code == BASS_ERROR_NOTAVAIL)
    return engine::ErrorText(code) +
           ": its decoder is not installed (its libaudio_engine_*.so beside the engine)";
  // The engine says so too of a file whose container it knows but whose header it cannot read.
  if (code == BASS_ERROR_FORMAT) return engine::ErrorText(code) + ", or its header is damaged or cut short";
  return engine::ErrorText(code);
}

int32_t ErrorCodeOfResult(float result) {
  if (!(result < 0.0f)) return 0;
  return static_cast<int32_t>(std::lround(-result));
}

}  // namespace player
