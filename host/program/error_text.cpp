#include "host/program/error_text.h"

#include <dlfcn.h>

#include <cmath>

#include "audio_library.h"

namespace player {

std::string EngineErrorText(int32_t code) {
  const char* words = nullptr;
  switch (code) {
    case BASS_OK:
      words = "no error";
      break;
    case BASS_ERROR_MEM:
      words = "not enough memory";
      break;
    case BASS_ERROR_FILEOPEN:
      words = "the file cannot be opened";
      break;
    case BASS_ERROR_HANDLE:
      words = "the stream has ended or was freed";
      break;
    case BASS_ERROR_FORMAT:
      words = "its sample format is not supported";
      break;
    case BASS_ERROR_POSITION:
      words = "the position is outside the song";
      break;
    case BASS_ERROR_INIT:
      words = "the audio engine is not running";
      break;
    case BASS_ERROR_START:
      words = "the audio output could not start";
      break;
    case BASS_ERROR_NOCD:
      words = "no disc is ready in the drive";
      break;
    case BASS_ERROR_CDTRACK:
      words = "the disc has no such track";
      break;
    case BASS_ERROR_ALREADY:
      words = "the audio engine is already running";
      break;
    case BASS_ERROR_NOTAUDIO:
      words = "the track is not an audio track";
      break;
    case BASS_ERROR_ILLTYPE:
      words = "an unknown kind of request";
      break;
    case BASS_ERROR_ILLPARAM:
      words = "a value out of range";
      break;
    case BASS_ERROR_DEVICE:
      words = "the output device cannot be used";
      break;
    case BASS_ERROR_NOPLAY:
      words = "nothing is playing";
      break;
    case BASS_ERROR_NOTFILE:
      words = "the stream is not a file";
      break;
    case BASS_ERROR_NOTAVAIL:
      words = "not available";
      break;
    case BASS_ERROR_DECODE:
      words = "the stream only decodes";
      break;
    case BASS_ERROR_FILEFORM:
      words = "its format is not one the engine plays";
      break;
    case BASS_ERROR_CODEC:
      words = "its codec is not available";
      break;
    case BASS_ERROR_ENDED:
      words = "the song has ended";
      break;
    case BASS_ERROR_UNKNOWN:
      words = "an unknown problem";
      break;
    default:
      words = "an unexpected problem";
      break;
  }
  return std::string(words) + " (error " + std::to_string(code) + ")";
}

std::string SongErrorText(int32_t code) {
  // Opening a song, the engine is short of nothing else: Ogg, WMA and compressed WAV or AIFF decode through
  // FFmpeg, which it loads from a library of its own at the first such song.
  if (code == BASS_ERROR_NOTAVAIL)
    return EngineErrorText(code) +
           ": its decoder is not installed (libaudio_engine_ffmpeg.so beside the engine)";
  return EngineErrorText(code);
}

int32_t ErrorCodeOfResult(float result) {
  if (!(result < 0.0f)) return 0;
  return static_cast<int32_t>(std::lround(-result));
}

// Asked of the engine library the module loaded: the program itself talks to the channel only.
int32_t LastEngineError() {
  using GetCode = int32_t (*)();
  static const GetCode get = [] {
    void* engine = dlopen("libaudio_engine.so", RTLD_NOW | RTLD_NOLOAD);
    return engine ? reinterpret_cast<GetCode>(dlsym(engine, "BASS_ErrorGetCode")) : nullptr;
  }();
  return get ? get() : 0;
}

}  // namespace player
