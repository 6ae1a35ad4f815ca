// Transport controls on the current stream. They stay silent and ignore the library's answers: callers
// poll them while a song plays and have no use for a failure report.
#include "channel/Zop_BASS.h"

void Zop_BASS::Stop() { FreeCurrentStream(); }

// The handle is kept: the next song start frees it again and overwrites it.
void Zop_BASS::FreeCurrentStream() { BASS_StreamFree(currentStream); }

bool Zop_BASS::Pause() {
  BASS_ChannelPause(currentStream);
  return true;
}

bool Zop_BASS::Resume() {
  // Restart flag 0: go on from where the song was paused.
  BASS_ChannelPlay(currentStream, 0);
  return true;
}

float Zop_BASS::GetPosition() {
  // Polled often; never worth starting the engine for.
  if (!initialized) return 0.0f;
  return static_cast<float>(
      BASS_ChannelBytes2Seconds(currentStream, BASS_ChannelGetPosition(currentStream, BASS_POS_BYTE)));
}

void Zop_BASS::SetPosition(float seconds) {
  // Written so that a NaN on either side fails the test and seeks nothing.
  if (!(seconds <= songLength)) return;
  BASS_ChannelSetPosition(
      currentStream, BASS_ChannelSeconds2Bytes(currentStream, static_cast<double>(seconds)), BASS_POS_BYTE);
}

float Zop_BASS::GetChannelState() { return static_cast<float>(BASS_ChannelIsActive(currentStream)); }

void Zop_BASS::SetVolume(float volume) {
  // A short slide instead of a jump, so the change does not click.
  BASS_ChannelSlideAttribute(currentStream, BASS_ATTRIB_VOL, volume, 200);
}
