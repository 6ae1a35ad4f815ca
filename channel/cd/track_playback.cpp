// A CD track as the channel's current song, played or opened for decoding only.
#include "channel/Zop_BASS.h"
#include "channel/cd/cd_audio.h"
#include "channel/entry/error_report.h"

float Zop_BASS::PlayCD(int32_t drive, int32_t track, bool decodeOnly) {
  // Opening a track then frees an older stream on the same drive, which the library would otherwise refuse.
  BASS_SetConfig(BASS_CONFIG_CD_FREEOLD, 1);
  BASS_StreamFree(currentStream);

  // Unlike a song start, a CD track restarts the engine only when this channel never got it going, so the
  // other streams of the process play on.
  if (!initialized) Initialize();
  // The failed start has reported itself; the track would not play, so its length is no answer.
  if (!initialized) return zop::NegatedErrorCode();

  const uint32_t cdDrive = static_cast<uint32_t>(drive);
  const uint32_t index = zop::CdTrackIndex(static_cast<uint32_t>(track));
  if (!zop::CdReadyOrReported(cdDrive, ErrorLog())) return zop::NegatedErrorCode();

  currentStream = BASS_CD_StreamCreate(cdDrive, index, decodeOnly ? BASS_STREAM_DECODE : 0);
  if (currentStream == 0) {
    StatusLog()("Stream not created error code:");
    zop::ReportErrorCode(ErrorLog());
    return zop::NegatedErrorCode();
  }

  if (!decodeOnly) {
    if (!BASS_ChannelPlay(currentStream, 0)) {
      StatusLog()("Stream not playing error code:");
      zop::ReportErrorCode(ErrorLog());
      return zop::NegatedErrorCode();
    }
    StatusLog()("CD playing successfully");
  }

  const uint32_t bytes = BASS_CD_GetTrackLength(cdDrive, index);
  if (bytes == zop::kUnknownTrackLength) return zop::NegatedErrorCode();
  songLength = zop::CdSeconds(bytes);
  return songLength;
}
