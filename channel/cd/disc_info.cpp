// CD drives and the disc in a drive. None of these touch the engine or the current song.
#include "channel/Zop_BASS.h"
#include "channel/cd/cd_audio.h"

bool Zop_BASS::GetIsCDReady(uint32_t drive) { return BASS_CD_IsReady(drive) != 0; }

char* Zop_BASS::GetCD_CDTEXT(uint32_t drive) {
  if (!zop::CdReadyOrReported(drive, ErrorLog())) return nullptr;
  return BASS_CD_GetID(drive, BASS_CDID_TEXT);
}

char* Zop_BASS::GetCD_CDDB(uint32_t drive) {
  if (!zop::CdReadyOrReported(drive, ErrorLog())) return nullptr;
  return BASS_CD_GetID(drive, BASS_CDID_CDDB);
}

char* Zop_BASS::GetCD_CDID(uint32_t drive) {
  if (!zop::CdReadyOrReported(drive, ErrorLog())) return nullptr;
  return BASS_CD_GetID(drive, BASS_CDID_MUSICBRAINZ);
}

uint32_t Zop_BASS::GetCD_TrackCount(uint32_t drive) {
  if (!zop::CdReadyOrReported(drive, ErrorLog())) return 0xFFFFFFFF;
  return BASS_CD_GetTracks(drive);
}

float Zop_BASS::GetCD_TrackLength(uint32_t drive, uint32_t track) {
  if (!zop::CdReadyOrReported(drive, ErrorLog())) return -1.0f;
  const uint32_t bytes = BASS_CD_GetTrackLength(drive, zop::CdTrackIndex(track));
  // A length the library cannot give is not 24347.887 seconds of audio.
  if (bytes == zop::kUnknownTrackLength) return -1.0f;
  return zop::CdSeconds(bytes);
}

// Drives are numbered without gaps from 0, so the first index without information ends the count.
int32_t Zop_BASS::GetCDDRiveCount() {
  int32_t count = 0;
  BASS_CD_INFO info{};
  while (BASS_CD_GetInfo(static_cast<uint32_t>(count), &info)) ++count;
  return count;
}

uint32_t Zop_BASS::GetDriveLetter(uint32_t drive) {
  BASS_CD_INFO info{};
  // Without drive information there is no letter to give; the record was never filled.
  if (!BASS_CD_GetInfo(drive, &info)) return 0xFFFFFFFF;
  return static_cast<uint32_t>(info.letter);
}
