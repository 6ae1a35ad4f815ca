// A current stream whose samples come from the caller's callback (another decoder's output).
#include <cstdint>

#include "channel/Zop_BASS.h"
#include "channel/entry/error_report.h"
#include "channel/playback/song_length.h"

float Zop_BASS::PlayUserStream(uint32_t freq, uint32_t chans, STREAMPROC* callback, uint32_t user,
                               bool decodeOnly) {
  BASS_StreamFree(currentStream);
  initialized = false;
  Initialize();
  const uint32_t flags = decodeOnly ? BASS_STREAM_DECODE : 0;
  // No stream to measure: the handle left in currentStream is the one freed above.
  if (!initialized) return -1.0f;

  currentStream =
      BASS_StreamCreate(freq, chans, flags, callback, reinterpret_cast<void*>(static_cast<uintptr_t>(user)));
  if (currentStream == 0) {
    StatusLog()("failed to create BASS user stream");
    zop::ReportErrorCode(ErrorLog());
    return -1.0f;
  }

  if (!decodeOnly) {
    if (!BASS_ChannelPlay(currentStream, 0)) {
      zop::ReportRefusedStart(ErrorLog());
      // The stream stays open but silent; a length would tell the caller it plays.
      return -1.0f;
    }
    StatusLog()("Success, QuickTime song now playing from BASS");
  }

  songLength = zop::StreamSeconds(currentStream);
  return songLength;
}
