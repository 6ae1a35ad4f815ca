// The tag reader: formats a stream's tags with a small template language (%ARTI, %TITL, %IFV2(...)).
#ifndef TAGS_LIBRARY_H
#define TAGS_LIBRARY_H

#include "audio_library.h"

#ifdef __cplusplus
extern "C" {
#endif

// The returned text belongs to the library and stays valid until the calling thread's next TAGS_Read.
// Null when the stream has no readable tags.
AUDIOLIB_API const char* TAGS_Read(uint32_t handle, const char* format) AUDIOLIB_NOEXCEPT;
// Describes the calling thread's last TAGS_Read outcome; never null.
AUDIOLIB_API const char* TAGS_GetLastErrorDesc(void) AUDIOLIB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
