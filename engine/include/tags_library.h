// The tag reader: formats a stream's tags with a small template language (%ARTI, %TITL, %IFV2(...)).
#pragma once

#include "audio_library.h"

// The returned text belongs to the library and stays valid until the calling thread's next TAGS_Read.
// Null when the stream has no readable tags.
AUDIOLIB_API const char* TAGS_Read(uint32_t handle, const char* format) noexcept;
// Describes the calling thread's last TAGS_Read outcome; never null.
AUDIOLIB_API const char* TAGS_GetLastErrorDesc() noexcept;
