#include "host/program/error_text.h"

#include <cmath>

#include "audio_library.h"
#include "host/program/engine_calls.h"

namespace player {

std::string SongErrorText(int32_t code) {
  // Opening a song, the engine is short of nothing else: Ogg, WMA and compressed WAV or AIFF decode through
  // FFmpeg, which it loads from a library of its own at the first such song.
  if (code == BASS_ERROR_NOTAVAIL)
    return engine::ErrorText(code) +
           ": its decoder is not installed (libaudio_engine_ffmpeg.so beside the engine)";
  return engine::ErrorText(code);
}

int32_t ErrorCodeOfResult(float result) {
  if (!(result < 0.0f)) return 0;
  return static_cast<int32_t>(std::lround(-result));
}

}  // namespace player
