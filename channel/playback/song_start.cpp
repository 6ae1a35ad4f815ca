// Starting a song from a file name or from a file image in the caller's memory.
#include "channel/Zop_BASS.h"
#include "channel/entry/error_report.h"
#include "channel/playback/song_length.h"
#include "text/utf16.h"

float Zop_BASS::PlayFile(void* source, int32_t unused, bool noPlay, bool decodeOnly) {
  return PlayFileOrBuffer(source, unused, noPlay, decodeOnly, 0);
}

float Zop_BASS::PlayBuffer(void* source, int32_t unused, bool noPlay, bool decodeOnly, uint32_t length) {
  return PlayFileOrBuffer(source, unused, noPlay, decodeOnly, length);
}

float Zop_BASS::PlayFileOrBuffer(void* source, int32_t, bool noPlay, bool decodeOnly, uint32_t length) {
  BASS_StreamFree(currentStream);
  // Every song start restarts the engine, so a stale "started" flag cannot skip the restart.
  initialized = false;
  const bool fromMemory = length != 0;
  Initialize();
  // The handle still in currentStream was freed above: measuring it would store a length of nothing.
  // Initialize has already reported the failure; its error code is still the thread's current one.
  if (!initialized) return zop::NegatedErrorCode();

  const uint32_t flags = decodeOnly ? (BASS_UNICODE | BASS_STREAM_DECODE) : BASS_UNICODE;
  currentStream = BASS_StreamCreateFile(fromMemory ? 1 : 0, source, 0, uint64_t{length}, flags);
  if (currentStream == 0) {
    if (decodeOnly) {
      ErrorLog()("failed to create DecodeOnly MP3OGG stream");
    } else {
      StatusLog()("failed to create MP3OGG stream");
    }
    zop::ReportErrorCode(ErrorLog());
    // A file image has no name, and its bytes are the caller's business, not the log's.
    if (!fromMemory) ErrorLog()(utf16::ToUtf8(source).c_str());
    return zop::NegatedErrorCode();
  }

  if (!decodeOnly && !noPlay) {
    if (!BASS_ChannelPlay(currentStream, 0)) {
      zop::ReportRefusedStart(ErrorLog());
      return zop::NegatedErrorCode();
    }
    StatusLog()("Success, song now playing");
  }

  songLength = zop::StreamSeconds(currentStream);
  return songLength;
}
