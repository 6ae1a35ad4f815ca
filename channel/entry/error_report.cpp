/*
 * Reads the audio library's current error code afresh on each call and delivers it as decimal
 * text, a log line or a negated float.
 */
#include "channel/entry/error_report.h"

#include <cstdio>

#include "audio_library.h"

namespace zop {

ErrorCodeText ReadErrorCodeText() {
  ErrorCodeText code{};
  std::snprintf(code.text, sizeof code.text, "%d", BASS_ErrorGetCode());
  return code;
}

void ReportErrorCode(const ShowDebugMessage& log) { log(ReadErrorCodeText().text); }

float NegatedErrorCode() { return static_cast<float>(BASS_ErrorGetCode() * -1.0); }

}  // namespace zop
