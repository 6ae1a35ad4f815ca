/* A C99 caller of the engine, through nothing but its public headers: checks the version it reports,
 * then opens a song, decodes it to its end, takes the largest spectrum and reads a tag.
 *   decode_song SONG VERSION
 * The suite builds it from the source tree; the install test builds it again against an installed engine
 * found by pkg-config. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "audio_library.h"
#include "cd_library.h"
#include "tags_library.h"

static int failures = 0;

static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "decode_song: %s (error code %d)\n", what, (int)BASS_ErrorGetCode());
    ++failures;
  }
}

/* The public constants are usable where C wants integer constant expressions. */
static const char* CodeName(int code) {
  switch (code) {
    case BASS_OK:
      return "ok";
    case BASS_ERROR_HANDLE:
      return "handle";
    case BASS_ERROR_UNKNOWN:
      return "unknown";
    default:
      return "other";
  }
}

int main(int argc, char** argv) {
  static char pcm[65536];
  static float bins[8192 / 2 + 1];
  unsigned major = 0, minor = 0, patch = 0;
  uint32_t version;
  HSTREAM stream;
  uint64_t length, decoded = 0;
  uint32_t got;
  const char* title;
  BASS_CD_INFO info;

  if (argc != 3 || sscanf(argv[2], "%u.%u.%u", &major, &minor, &patch) != 3) {
    fprintf(stderr, "usage: decode_song SONG MAJOR.MINOR.PATCH\n");
    return 2;
  }
  version = BASS_GetVersion();
  Check(version == ((major << 24) | (minor << 16) | (patch << 8)),
        "BASS_GetVersion differs from the version given");

  Check(BASS_Init(1, 44100, 0, NULL, NULL), "BASS_Init failed");
  stream = BASS_StreamCreateFile(0, argv[1], 0, 0, BASS_STREAM_DECODE);
  Check(stream != 0, "the song does not open");
  length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  Check(length > 0 && length != (uint64_t)-1, "the song has no length");
  while ((got = BASS_ChannelGetData(stream, pcm, sizeof pcm)) != (uint32_t)-1 && got > 0) decoded += got;
  Check(decoded == length, "decoding gives another byte count than the length");
  Check(
      BASS_ChannelGetData(stream, pcm, sizeof pcm) == (uint32_t)-1 && BASS_ErrorGetCode() == BASS_ERROR_ENDED,
      "reading past the end is not refused as ended");

  Check(BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE), "the song does not seek to its start");
  bins[8192 / 2] = -1.0f;
  Check(BASS_ChannelGetData(stream, bins, BASS_DATA_FFT8192) == 8192 / 2 * sizeof(float),
        "an 8192-sample spectrum does not give 4096 values");
  Check(bins[8192 / 2] == -1.0f, "the spectrum writes past its 4096 values");

  title = TAGS_Read(stream, "%TITL");
  Check(title != NULL && title[0] != '\0', "the song's title does not read");
  Check(BASS_StreamFree(stream), "the stream does not free");

  Check(!BASS_CD_GetInfo(99, &info), "a drive that does not exist has information");
  Check(!BASS_StreamFree(stream) && strcmp(CodeName(BASS_ErrorGetCode()), "handle") == 0,
        "a freed stream's handle is not refused");
  BASS_Free();
  if (failures == 0)
    printf("decode_song: %llu bytes decoded, version %s\n", (unsigned long long)decoded, argv[2]);
  return failures == 0 ? 0 : 1;
}
