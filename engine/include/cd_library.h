// The audio library's CD add-on: drives, discs, track streams.
#ifndef CD_LIBRARY_H
#define CD_LIBRARY_H

#include "audio_library.h"

#ifdef __cplusplus
extern "C" {
#endif

// Drive information. The text pointers belong to the library.
typedef struct BASS_CD_INFO {
  const char* vendor;
  const char* product;
  const char* rev;
  int32_t letter;  // drive letter as the library numbers it (0 = A), -1 when the drive has none
  uint32_t rwflags;
  BOOL32 canopen;
  BOOL32 canlock;
  uint32_t maxspeed;  // KB/s
  uint32_t cache;     // KB
  BOOL32 cdtext;
} BASS_CD_INFO;

// Identifier kinds for BASS_CD_GetID.
#define BASS_CDID_UPC 1u
#define BASS_CDID_CDDB 2u
#define BASS_CDID_CDDB2 3u
#define BASS_CDID_TEXT 4u
#define BASS_CDID_CDPLAYER 5u
#define BASS_CDID_MUSICBRAINZ 6u
#define BASS_CDID_ISRC 0x100u  // + track: that track's ISRC

// BASS_CD_INFO.rwflags bits.
#define BASS_CD_RWFLAG_READCDR 0x1u
#define BASS_CD_RWFLAG_READCDRW 0x2u
#define BASS_CD_RWFLAG_READDVD 0x8u
#define BASS_CD_RWFLAG_READDVDR 0x10u
#define BASS_CD_RWFLAG_READDVDRAM 0x20u
#define BASS_CD_RWFLAG_WRITECDR 0x100u
#define BASS_CD_RWFLAG_WRITECDRW 0x200u
#define BASS_CD_RWFLAG_WRITEDVDR 0x1000u
#define BASS_CD_RWFLAG_WRITEDVDRAM 0x2000u
#define BASS_CD_RWFLAG_READM2F1 0x100000u
#define BASS_CD_RWFLAG_READM2F2 0x200000u
#define BASS_CD_RWFLAG_READCDDA 0x1000000u
#define BASS_CD_RWFLAG_READC2 0x10000000u
#define BASS_CD_RWFLAG_READISRC 0x20000000u
#define BASS_CD_RWFLAG_READUPC 0x40000000u

AUDIOLIB_API BOOL32 BASS_CD_GetInfo(uint32_t drive, BASS_CD_INFO* info) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API BOOL32 BASS_CD_IsReady(uint32_t drive) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API char* BASS_CD_GetID(uint32_t drive, uint32_t id) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint32_t BASS_CD_GetTracks(uint32_t drive) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API uint32_t BASS_CD_GetTrackLength(uint32_t drive, uint32_t track) AUDIOLIB_NOEXCEPT;
AUDIOLIB_API HSTREAM BASS_CD_StreamCreate(uint32_t drive, uint32_t track, uint32_t flags) AUDIOLIB_NOEXCEPT;
// Why a drive is not ready (for a disc image: what is wrong with its CUE sheet, and where); empty when
// nothing is known to be wrong, null for an unknown drive. Valid until the next call for that drive.
AUDIOLIB_API const char* BASS_CD_GetProblem(uint32_t drive) AUDIOLIB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
