/*
 * Tests the drive before callers query its disc, logging any refusal.
 */
#include "channel/cd/cd_audio.h"
#include "channel/entry/error_report.h"

namespace zop {

bool CdReadyOrReported(uint32_t drive, const ShowDebugMessage& errorLog) {
  if (BASS_CD_IsReady(drive)) return true;
  errorLog("Music CD not ready to play");
  // Another BASS call before this could overwrite the error code.
  ReportErrorCode(errorLog);
  return false;
}

}  // namespace zop
