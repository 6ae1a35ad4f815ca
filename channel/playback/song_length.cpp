/*
 * Measures streams in seconds and logs refused starts.
 */
#include "channel/playback/song_length.h"

#include "channel/entry/error_report.h"

namespace zop {

float StreamSeconds(HSTREAM stream) {
  return static_cast<float>(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE)));
}

void ReportRefusedStart(const ShowDebugMessage& errorLog) {
  // A BASS call made while the headline is being logged could replace the thread's error code.
  const ErrorCodeText code = ReadErrorCodeText();
  errorLog("failed BASS_ChannelPlay, error:");
  errorLog(code.text);
}

}  // namespace zop
