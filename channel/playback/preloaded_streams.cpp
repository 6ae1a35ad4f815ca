// Streams the caller opens now and starts later, beside the channel's current song.
#include "channel/Zop_BASS.h"
#include "channel/entry/error_report.h"

uint32_t Zop_BASS::CreateStreamFromFile(void* fileName) {
  // Flags 0: an 8-bit name, a playable stream, and one that outlives its end so it can be started again.
  const HSTREAM stream = BASS_StreamCreateFile(0, fileName, 0, 0, 0);
  if (stream == 0) {
    StatusLog()("failed to create stream from file with Error: ");
    zop::ReportErrorCode(ErrorLog());
  }
  return stream;
}

void Zop_BASS::PlayLoadedStream(uint32_t handle) {
  // Restarting makes every call play from the beginning, whatever state the stream is in.
  if (!BASS_ChannelPlay(handle, 1)) {
    ErrorLog()("PlayLoadedStream failed BASS_ChannelPlay, error:");
    zop::ReportErrorCode(ErrorLog());
  }
}

void Zop_BASS::StreamSetAtrributes(uint32_t handle, int32_t frequency, int32_t volume, int32_t pan) {
  BASS_ChannelSetAttribute(handle, BASS_ATTRIB_FREQ, static_cast<float>(frequency));
  BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, static_cast<float>(volume));
  BASS_ChannelSetAttribute(handle, BASS_ATTRIB_PAN, static_cast<float>(pan));
}
